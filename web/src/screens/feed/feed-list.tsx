// The feed's scrolling list: skeletons on the first load, the error with its
// retry, the empty text, or one card per job with the spinner of the next page.
import { LoaderCircle, RefreshCw } from 'lucide-react';
import { memo, startTransition, useEffect, useState, type Ref } from 'react';
import { Button, FeedSkeleton, relativeTime } from '../../ui';
import { JobCard, type JobCardProps, type UseApplyFlow } from '../job-card';
import type { UseJobFeed } from './job-feed';
import { shownNotInterested, type FeedJob } from './merge-feed-page';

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

// More cards than the window can show: they come in the list's first frame,
// the cards below it follow in a render that lets that frame paint first.
export const firstFrameCards = 12;

function useCardsShown(total: number): number {
  const [all, setAll] = useState(false);
  useEffect(() => {
    if (!all && total > firstFrameCards) startTransition(() => setAll(true));
  }, [all, total]);
  return all ? total : Math.min(total, firstFrameCards);
}

function FeedContent({ feed, applying, isBeta }: FeedListProps) {
  const shown = useCardsShown(feed.jobs.length);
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
        {feed.jobs.slice(0, shown).map((job) => (
          <FeedCard
            key={job.id}
            job={job}
            openJob={feed.openJob}
            toggleNotInterested={feed.toggleNotInterested}
            handleApply={applying.handleApply}
            timeAgo={relativeTime(job.createdAt)}
            isNotInterested={shownNotInterested(job, feed.toggles)}
            isApplied={applying.isJobApplied(job)}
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

type FeedCardProps = Omit<JobCardProps, 'job' | 'onClick' | 'onNotInterested' | 'onApply'> & {
  job: FeedJob;
  openJob: UseJobFeed['openJob'];
  toggleNotInterested: UseJobFeed['toggleNotInterested'];
  handleApply: UseApplyFlow['handleApply'];
};

// A card renders again only when its own job or state changes, not with every
// change of the view around the list (its handlers are the feed's and the
// apply flow's own, the same for the list's whole life).
const FeedCard = memo(function FeedCard({ job, openJob, toggleNotInterested, handleApply, ...shown }: FeedCardProps) {
  return (
    <JobCard
      job={job}
      onClick={() => void openJob(job)}
      onNotInterested={() => void toggleNotInterested(job)}
      onApply={(resumeId) => void handleApply(job, resumeId)}
      {...shown}
    />
  );
});
