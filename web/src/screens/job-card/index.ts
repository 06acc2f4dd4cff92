// The job card and the applying it shows.
export { JobCard, type JobCardProps } from './job-card';
export { ApplyFlow, applyPollIntervalMs, useApplyFlow, type ApplyFlowState, type ApplyJob, type UseApplyFlow } from './apply-flow';
