// The feed's scrolling list: skeletons on the first load, the error with its
// retry, the empty text, or one card per job with the spinner of the next page.
import { LoaderCircle, RefreshCw } from 'lucide-react';
import type { Ref } from 'react';
import { Button, FeedSkeleton, relativeTime } from '../../ui';
import { JobCard, type UseApplyFlow } from '../job-card';
import type { UseJobFeed } from './job-feed';
import { shownNotInterested } from './merge-feed-page';

export interface FeedListProps {
  feed: UseJobFeed;
  applying: UseApplyFlow;
  isBeta: boolean;
  listRef?: Ref<HTMLDivElement>;
}

export function FeedList({ feed, applying, isBeta, listRef }: FeedListProps) {
  return (
    <div
      ref={listRef}
      data-testid="feed-list"
      className="min-h-0 flex-1 overflow-y-auto p-3 [scrollbar-gutter:stable]"
      onScroll={(event) => feed.handleScroll(event.currentTarget)}
    >
      <FeedContent feed={feed} applying={applying} isBeta={isBeta} />
    </div>
  );
}

function FeedContent({ feed, applying, isBeta }: FeedListProps) {
  if (feed.loading) return <FeedSkeleton count={6} />;
  if (feed.error) {
    return (
      <div className="flex h-40 flex-col items-center justify-center gap-3">
        <p className="text-sm text-destructive">{feed.error}</p>
        <Button size="sm" onClick={() => void feed.loadFeed()}>
          <RefreshCw aria-hidden="true" className="size-3.5" />
          Retry
        </Button>
      </div>
    );
  }
  if (!feed.jobs.length) {
    return <p className="flex h-40 items-center justify-center text-sm text-muted-foreground">No job matches yet. Check back soon.</p>;
  }
  return (
    <>
      <div className="flex flex-col gap-2">
        {feed.jobs.map((job) => (
          <JobCard
            key={job.id}
            job={job}
            onClick={() => void feed.openJob(job)}
            timeAgo={relativeTime(job.createdAt)}
            isNotInterested={shownNotInterested(job, feed.toggles)}
            onNotInterested={() => void feed.toggleNotInterested(job)}
            isApplied={applying.isJobApplied(job)}
            onApply={(resumeId) => void applying.handleApply(job, resumeId)}
            resumes={applying.resumes}
            isBeta={isBeta}
            applyState={applying.applyStates.get(job.id)}
            applyNote={applying.applyNotes.get(job.id)}
            velkorApplication={applying.applicationsByJob.get(job.id)}
          />
        ))}
      </div>
      {feed.loadingMore && (
        <div className="flex justify-center py-3">
          <LoaderCircle role="status" aria-label="Loading more jobs" className="size-5 animate-spin text-primary" />
        </div>
      )}
    </>
  );
}
