export { AutoApplyPanel, type AutoApplyPanelProps } from './auto-apply-panel';
export { AutoApplyPreview, PreviewSlot } from './preview';
export { ApplicationRow, ApplicationRowSkeleton } from './application-row';
export { BucketChip, SummarySkeleton } from './summary';
export { applicationBucket, applicationStatusPill, bucketColors, bucketLabels, bucketOrder, countFormatter, statusColors } from './buckets';
