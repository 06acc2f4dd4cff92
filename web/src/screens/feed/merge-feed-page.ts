// Folding a fresh first page into the shown feed, and what the user's
// not-yet-confirmed not-interested toggles make of a job.
import type { JobViewModel } from '../../services/api';

export type FeedJob = JobViewModel;
export type ToggleSet = ReadonlySet<number>;

export interface MergedFeed {
  jobs: FeedJob[];
  staleSetEntries: number[];
}

export function shownNotInterested(job: FeedJob, toggles: ToggleSet): boolean {
  const toggled = job.notificationId != null && toggles.has(job.notificationId);
  return toggled ? !job.isNotInterested : job.isNotInterested;
}

// Toggles the fresh page already carries: the service's state now differs
// from the shown one, so inverting it again would undo the user's click.
export function staleToggles(shown: readonly FeedJob[], toggles: ToggleSet, fresh: readonly FeedJob[]): number[] {
  const freshById = new Map(fresh.map((job) => [job.id, job]));
  const stale: number[] = [];
  for (const notificationId of toggles) {
    const shownJob = shown.find((job) => job.notificationId === notificationId);
    if (!shownJob) continue;
    const freshJob = freshById.get(shownJob.id);
    if (freshJob && freshJob.isNotInterested !== shownJob.isNotInterested) stale.push(notificationId);
  }
  return stale;
}

export function mergeFeedPage(shown: readonly FeedJob[], toggles: ToggleSet, fresh: readonly FeedJob[]): MergedFeed {
  const shownIds = new Set(shown.map((job) => job.id));
  const freshById = new Map(fresh.map((job) => [job.id, job]));
  const added = fresh.filter((job) => !shownIds.has(job.id));
  const updated = shown.map((job) => {
    const freshJob = freshById.get(job.id);
    if (!freshJob) return job;
    return { ...job, isUnread: job.isUnread && freshJob.isUnread, isNotInterested: freshJob.isNotInterested };
  });
  return { jobs: [...added, ...updated], staleSetEntries: staleToggles(shown, toggles, fresh) };
}
