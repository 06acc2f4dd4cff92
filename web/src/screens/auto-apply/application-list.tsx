// The list of automatic applications, filtered by the selected bucket. Only
// the first rows are rendered; scrolling near the end reveals more.
import { X } from 'lucide-react';
import type { UIEvent } from 'react';
import type { Application } from '../../services/api';
import { ApplicationRow, ApplicationRowSkeleton } from './application-row';
import { bucketLabels, type Bucket } from './buckets';

export const revealStep = 10;
export const revealDistance = 80;

// How many rows to render after a scroll that leaves `distanceToEnd` px below the visible part.
export function nextRevealCount(revealCount: number, available: number, distanceToEnd: number): number {
  if (distanceToEnd >= revealDistance || revealCount >= available) return revealCount;
  return Math.min(revealCount + revealStep, available);
}

export interface ApplicationListProps {
  applications: readonly Application[];
  filtered: readonly Application[];
  selected: Bucket | null;
  onClearFilter: () => void;
  loading: boolean;
  error: boolean;
  enabled: boolean;
  revealCount: number;
  onReveal: (count: number) => void;
}

function Body({ applications, filtered, selected, loading, error, enabled, revealCount }: ApplicationListProps) {
  const muted = 'text-[0.875rem] text-muted-foreground';
  if (applications.length === 0) {
    if (loading) {
      return (
        <div className="flex flex-col gap-1.5 px-3.5 pt-2.5">
          {Array.from({ length: 6 }, (_, index) => (
            <ApplicationRowSkeleton key={index} />
          ))}
        </div>
      );
    }
    if (error) return <p className={`px-3.5 pt-2.5 ${muted}`}>Couldn't load recent applications.</p>;
    return (
      <div className="px-3.5 pt-2.5">
        <p className="text-[0.875rem] font-medium text-foreground">No applications yet</p>
        <p className={muted}>{enabled ? 'Velkor is on. New auto-applies will appear here.' : 'Turn it on to start auto-applying.'}</p>
      </div>
    );
  }
  if (selected !== null && filtered.length === 0) {
    return <p className="px-3.5 pt-2.5 text-center text-[0.75rem] text-muted-foreground">No {bucketLabels[selected].toLowerCase()} applications.</p>;
  }
  return (
    <ul>
      {filtered.slice(0, revealCount).map((application) => (
        <ApplicationRow key={application.id} application={application} />
      ))}
    </ul>
  );
}

export function ApplicationList(props: ApplicationListProps) {
  const { applications, filtered, selected, onClearFilter, revealCount, onReveal } = props;
  const onScroll = (event: UIEvent<HTMLDivElement>) => {
    const list = event.currentTarget;
    const next = nextRevealCount(revealCount, filtered.length, list.scrollHeight - list.scrollTop - list.clientHeight);
    if (next !== revealCount) onReveal(next);
  };
  return (
    <div data-testid="application-list" onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto pb-3">
      {applications.length > 0 && (
        <div className="flex items-center gap-1.5 px-3.5 pt-2.5 pb-1.5 font-mono text-[10px] font-medium uppercase tracking-wider text-muted-foreground">
          <span>Auto-Applied</span>
          {selected !== null && (
            <>
              <span className="text-[rgb(61,106,77)]">· {bucketLabels[selected]}</span>
              <button type="button" aria-label="Clear filter" onClick={onClearFilter}>
                <X className="size-2.5" />
              </button>
            </>
          )}
        </div>
      )}
      <Body {...props} />
    </div>
  );
}
