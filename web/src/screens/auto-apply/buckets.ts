// Where an automatic application stands: its outcome bucket for the summary
// and filter, and the status pill its row shows. The two read the fields in
// different orders: the bucket looks at the outcome first, the pill at the
// pipeline stage first.
import type { Application } from '../../services/api';

export const bucketOrder = ['applied', 'screen', 'interview', 'offer', 'rejected', 'failed', 'ineligible', 'expired'] as const;
export type Bucket = (typeof bucketOrder)[number];

export const bucketLabels: Record<Bucket, string> = {
  applied: 'Applied',
  screen: 'Screen',
  interview: 'Interview',
  offer: 'Offer',
  rejected: 'Rejected',
  failed: 'Failed',
  ineligible: 'Not eligible',
  expired: 'Expired',
};

export const bucketColors: Record<Bucket, string> = {
  applied: 'rgb(120, 108, 120)',
  screen: 'rgb(85, 145, 180)',
  interview: 'rgb(55, 85, 145)',
  offer: 'rgb(35, 45, 95)',
  rejected: 'rgb(148, 12, 0)',
  failed: 'rgb(168, 158, 168)',
  ineligible: 'rgb(196, 190, 198)',
  expired: 'rgb(146, 138, 150)',
};

export const statusColors = {
  primaryGreen: 'rgb(47, 141, 106)',
  accentLightGreen: 'rgb(232, 244, 237)',
  destructiveRed: 'rgb(148, 12, 0)',
  destructiveLightRed: 'rgb(246, 230, 228)',
  warningText: 'rgb(146, 64, 14)',
  warningBackground: 'rgb(255, 255, 255)',
  warningDot: 'rgb(245, 158, 11)',
  mutedText: 'rgb(168, 158, 168)',
  mutedBackground: 'rgb(255, 255, 255)',
  statusApplying: 'rgb(52, 152, 219)',
  statusApplyingBg: 'rgb(219, 234, 254)',
  interviewText: 'rgb(59, 130, 246)',
  offerText: 'rgb(30, 64, 175)',
} as const;

export const countFormatter = new Intl.NumberFormat('en-US');

type Outcome = Pick<Application, 'status' | 'pipeline_stage' | 'is_closed' | 'is_ineligible' | 'error'>;

export function applicationBucket(application: Outcome): Bucket {
  const { status, pipeline_stage: stage } = application;
  if (status === 'expired') return 'expired';
  if (application.is_ineligible === true) return 'ineligible';
  if (status === 'failed' || status === 'timeout') return 'failed';
  if (application.is_closed === true || stage === 'rejected') return 'rejected';
  if (stage === 'offer') return 'offer';
  if (stage === 'interviewing') return 'interview';
  if (stage === 'screen') return 'screen';
  return 'applied';
}

export interface StatusPill {
  label: string;
  bg: string;
  fg: string;
  dot: string;
  title: string;
}

const c = statusColors;
const pill = (label: string, bg: string, fg: string, title: string, dot = fg): StatusPill => ({ label, bg, fg, dot, title });

export function applicationStatusPill(application: Outcome): StatusPill {
  const { status, pipeline_stage: stage, error } = application;
  if (stage === 'offer') return pill('OFFER', c.statusApplyingBg, c.offerText, 'Offer');
  if (stage === 'interviewing') return pill('INTERVIEW', c.statusApplyingBg, c.interviewText, 'Interviewing');
  if (stage === 'screen') return pill('SCREEN', c.statusApplyingBg, c.interviewText, 'Recruiter screen');
  if (application.is_closed || stage === 'rejected') return pill('REJECTED', c.destructiveLightRed, c.destructiveRed, 'Rejected');
  if (application.is_ineligible === true && status !== 'expired') return pill('NOT ELIGIBLE', c.mutedBackground, c.mutedText, error || 'Not eligible');
  if (status === 'failed' || status === 'timeout') return pill('FAILED', c.mutedBackground, c.mutedText, error || 'Submission failed');
  if (status === 'bot_blocked') return pill('BLOCKED', c.warningBackground, c.warningText, 'Bot-blocked', c.warningDot);
  if (status === 'expired') return pill('EXPIRED', c.mutedBackground, c.mutedText, 'No longer available');
  if (status === 'skipped') return pill('SKIPPED', c.mutedBackground, c.mutedText, error || 'Skipped');
  if (['submitted', 'confirmed', 'applied', 'OK'].includes(status) || stage === 'applied') {
    return pill('APPLIED', c.accentLightGreen, c.primaryGreen, 'Application submitted');
  }
  if (status === 'pending' || status === 'queuing') return pill('QUEUED', c.statusApplyingBg, c.statusApplying, 'Queued');
  return pill('APPLYING', c.statusApplyingBg, c.statusApplying, status || 'Applying');
}

// Loaded applications per bucket; only buckets with a count, in bucket order.
export function bucketCounts(applications: readonly Outcome[]): [Bucket, number][] {
  const counts = new Map<Bucket, number>();
  for (const application of applications) {
    const bucket = applicationBucket(application);
    counts.set(bucket, (counts.get(bucket) ?? 0) + 1);
  }
  return bucketOrder.filter((bucket) => counts.has(bucket)).map((bucket) => [bucket, counts.get(bucket)!]);
}
