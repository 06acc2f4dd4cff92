// Loading placeholders shaped like the feed's job cards.
import { cn } from './cn';

export interface ShimmerProps {
  // A number is pixels; a text (such as "60%") is used as it is.
  width: number | string;
  height?: number;
  className?: string;
}

export function Shimmer({ width, height = 12, className }: ShimmerProps) {
  return (
    <div
      aria-hidden="true"
      className={cn('shimmer rounded-[4px]', className)}
      style={{ width: typeof width === 'number' ? `${width}px` : width, height: `${height}px` }}
    />
  );
}

export function JobCardSkeleton() {
  return (
    <div className="flex gap-3.5 p-3.5">
      <Shimmer width={40} height={40} className="shrink-0 rounded-[4px]" />
      <div className="flex min-w-0 flex-1 flex-col">
        <Shimmer width={240} height={14} />
        <Shimmer width={140} height={11} className="mt-1" />
        <div className="mt-1.5 flex items-center gap-1.5">
          <Shimmer width={64} height={11} className="rounded-[3px]" />
          <div className="flex-1" />
          <Shimmer width={56} height={22} className="rounded-[3px]" />
        </div>
      </div>
    </div>
  );
}

export interface FeedSkeletonProps {
  count?: number;
}

export function FeedSkeleton({ count = 5 }: FeedSkeletonProps) {
  return (
    <div className="flex flex-col gap-2">
      {Array.from({ length: count }, (_, index) => (
        <div key={index} data-testid="job-card-skeleton" className="rounded-[4px] border border-transparent bg-white/50">
          <JobCardSkeleton />
        </div>
      ))}
    </div>
  );
}
