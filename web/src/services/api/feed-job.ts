// A feed job from the wire as the feed and the job card show it.
import type { FeedJob, JobViewModel } from './types';

const thousands = (amount: number) => Math.floor(amount / 1000);

// A maximum alone is not shown; no check that the maximum exceeds the minimum.
function feedSalary(job: FeedJob): string {
  const currency = job.salary_currency || 'USD';
  const { salary_min: min, salary_max: max } = job;
  if (min && max) return `${currency} ${thousands(min)}k - ${thousands(max)}k`;
  if (min) return `${currency} ${thousands(min)}k+`;
  return 'Salary not listed';
}

function location(job: FeedJob): string {
  if (job.location_display) return job.location_display;
  const remote = job.attributes?.find((attribute) => attribute.type === 'remote_type');
  return remote?.display_value || 'Remote';
}

export function mapFeedJob(job: FeedJob): JobViewModel {
  return {
    id: job.id,
    title: job.title,
    company: job.company.name,
    location: location(job),
    salary: feedSalary(job),
    url: job.url,
    logo: job.company.logo_url ?? '',
    // An absent read_at counts as read.
    isUnread: job.read_at === null,
    isNotInterested: job.is_not_interested ?? false,
    isApplied: job.is_applied ?? false,
    isApplySupported: job.is_apply_supported ?? false,
    createdAt: new Date((job.display_at || job.created_at) as string),
    notificationId: job.notification_id,
    skills: (job.matched_skills ?? []).map((skill) => skill.name),
    skillCount: job.skill_count ?? 0,
  };
}
