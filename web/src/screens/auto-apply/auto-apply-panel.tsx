// The Velkor tab: for a user with automatic applying, whether it runs, the
// switch, the summary by outcome and the applications made; for anyone else
// the preview.
import { LoaderCircle, Pause, Zap } from 'lucide-react';
import { useMemo, useState } from 'react';
import type { SubscriptionStatus } from '../../auth';
import type { JobViewModel } from '../../services/api';
import { autoApplyStore, useAutoApply } from '../../services/auto-apply-toggle';
import { cn } from '../../ui';
import { ApplicationList, revealStep } from './application-list';
import { applicationBucket, bucketCounts, type Bucket } from './buckets';
import { AutoApplyPreview } from './preview';
import { Summary, SummarySkeleton } from './summary';
import { usePanelData } from './use-panel-data';

export interface AutoApplyPanelProps {
  subscriptionStatus: SubscriptionStatus;
  canAutoApply?: boolean;
  hasVelkorAccess?: boolean;
  applyYourselfJobs?: readonly JobViewModel[];
  velkorPrice?: string | null;
  // Given by the main view; the panel has the one form of the tab.
  isBeta?: boolean;
  variant?: 'tab';
}

const noJobs: readonly JobViewModel[] = [];

export function AutoApplyPanel({ subscriptionStatus, canAutoApply = false, hasVelkorAccess = false, applyYourselfJobs = noJobs, velkorPrice = null }: AutoApplyPanelProps) {
  // Access is what makes the main view start on this tab: `canAutoApply` or
  // `hasVelkorAccess` of the auth state.
  const hasAccess = canAutoApply || hasVelkorAccess;
  const data = usePanelData(hasAccess, subscriptionStatus);
  const { enabled, isToggling } = useAutoApply();
  const [bucketFilter, setBucketFilter] = useState<Bucket | null>(null);
  const [revealCount, setRevealCount] = useState(revealStep);

  const { applications, loading, error } = data;
  const counts = useMemo(() => bucketCounts(applications), [applications]);
  const filtered = useMemo(
    () => (bucketFilter === null ? applications : applications.filter((application) => applicationBucket(application) === bucketFilter)),
    [applications, bucketFilter],
  );

  if (!hasAccess) return <AutoApplyPreview applyYourselfJobs={applyYourselfJobs} velkorPrice={velkorPrice} />;

  const shownTotal = data.applicationsTotal ?? applications.length;
  const select = (bucket: Bucket) => setBucketFilter((current) => (current === bucket ? null : bucket));
  const SwitchIcon = isToggling ? LoaderCircle : enabled ? Pause : Zap;

  return (
    <div className="flex h-full flex-col">
      <div className="flex items-center gap-2 px-4 pt-3 pb-2">
        <span data-testid="velkor-status-dot" className={cn('size-1.5 rounded-full', enabled ? 'bg-[rgb(95,189,130)]' : 'bg-[rgb(212,212,216)]')} />
        <span className={cn('font-mono text-[12px] font-semibold uppercase tracking-wider', enabled ? 'text-[rgb(61,106,77)]' : 'text-muted-foreground')}>
          Velkor {enabled ? 'Active' : 'Paused'}
        </span>
        <span className="flex-1" />
        <button
          type="button"
          disabled={isToggling}
          onClick={() => void autoApplyStore.toggle()}
          className={cn(
            'flex items-center gap-1 rounded-[4px] px-2.5 py-1 font-mono text-[10px] font-semibold uppercase tracking-wider disabled:opacity-60',
            enabled ? 'border border-border bg-white text-foreground hover:bg-muted' : 'bg-foreground text-white hover:bg-foreground/85',
          )}
        >
          <SwitchIcon className={cn('size-3', isToggling && 'animate-spin')} fill={!isToggling && !enabled ? 'currentColor' : 'none'} />
          {enabled ? 'Pause' : 'Turn On'}
        </button>
      </div>
      <div className="px-4 pb-2">
        {loading && shownTotal === 0 ? (
          <SummarySkeleton />
        ) : (
          shownTotal > 0 && <Summary total={shownTotal} counts={counts} selected={bucketFilter} onSelect={select} />
        )}
      </div>
      <ApplicationList
        applications={applications}
        filtered={filtered}
        selected={bucketFilter}
        onClearFilter={() => setBucketFilter(null)}
        loading={loading}
        error={error}
        enabled={enabled}
        revealCount={revealCount}
        onReveal={setRevealCount}
      />
    </div>
  );
}
