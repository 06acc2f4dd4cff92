// What a user without automatic applying sees: three locked slots for
// postings Velkor would apply to, and the way to unlock it on the web.
import { Lock, Zap } from 'lucide-react';
import { useState } from 'react';
import { webAppConfig } from '../../config';
import { openInBrowser } from '../../native/shell';
import type { JobViewModel } from '../../services/api';
import { trackEvent } from '../../services/analytics';

export interface PreviewSlotProps {
  job?: JobViewModel | null;
}

// Shows only the posting's logo: the slot never tells title or company.
export function PreviewSlot({ job }: PreviewSlotProps) {
  // The logo that failed, so that the slot's next job shows its own.
  const [failedLogo, setFailedLogo] = useState<string | null>(null);
  const logoFailed = job?.logo === failedLogo;
  return (
    <li data-testid="preview-slot" className="flex items-center gap-2.5 rounded-[4px] border border-dashed border-border bg-white/50 px-2.5 py-2">
      <span className="flex size-8 shrink-0 items-center justify-center rounded-[4px] border border-dashed border-border bg-muted/50">
        {job?.logo ? (
          !logoFailed && <img src={job.logo} alt="" className="size-7 rounded-[3px] opacity-35" onError={() => setFailedLogo(job.logo)} />
        ) : (
          <span className="font-mono text-[11px] text-muted-foreground">?</span>
        )}
      </span>
      <span className="flex flex-1 flex-col gap-1.5">
        <span className="h-2 w-32 rounded-[0.25rem] bg-border" />
        <span className="h-2 w-20 rounded-[0.25rem] bg-border" />
      </span>
      <span className="flex size-5 items-center justify-center rounded-full border border-border bg-white">
        <Lock className="size-2.5 text-muted-foreground" />
      </span>
    </li>
  );
}

export interface AutoApplyPreviewProps {
  applyYourselfJobs: readonly JobViewModel[];
  velkorPrice: string | null;
}

function unlock(): void {
  trackEvent('Velkor Unlock Tapped', { source: 'velkor_tab_preview' });
  void openInBrowser(webAppConfig.accountUrl);
}

export function AutoApplyPreview({ applyYourselfJobs, velkorPrice }: AutoApplyPreviewProps) {
  return (
    <div className="fade-up-enter flex h-full flex-col bg-muted">
      <div className="flex items-center gap-2.5 border-b bg-white px-4 py-3">
        <span className="relative flex size-7 shrink-0 items-center justify-center">
          <span className="velkor-radar-ring absolute inset-0 rounded-[4px] border-2 border-primary/50" />
          <span className="absolute inset-0 rounded-[4px] bg-primary/20" />
          <Zap className="relative size-3.5 text-primary" strokeWidth={2.5} />
        </span>
        <span className="flex flex-col">
          <span className="font-mono text-[11px] font-semibold uppercase tracking-wider text-primary">Velkor · Preview</span>
          <span className="text-[0.75rem] text-muted-foreground">Auto-apply the second a job goes live.</span>
        </span>
      </div>
      <div className="flex-1 overflow-y-auto p-4">
        <p className="mb-2 font-mono text-[10px] uppercase tracking-wider text-muted-foreground">Velkor would apply to</p>
        <ul className="flex flex-col gap-1.5">
          {[0, 1, 2].map((index) => (
            <PreviewSlot key={index} job={applyYourselfJobs[index]} />
          ))}
        </ul>
        <button
          type="button"
          onClick={unlock}
          className="mt-5 flex w-full items-center justify-center gap-1.5 rounded-[4px] bg-[rgb(42,35,42)] py-3 font-mono text-[0.75rem] font-semibold uppercase tracking-widest text-white shadow-[inset_0_0_12px_rgba(0,0,0,0.55)] hover:opacity-85"
        >
          <Zap className="size-3.5" strokeWidth={2.5} />
          {velkorPrice ? `Unlock Velkor / ${velkorPrice}` : 'Unlock Velkor'}
        </button>
        <p className="mt-2 text-center text-[10px] text-muted-foreground">Cancel anytime. Existing subscribers manage on web.</p>
      </div>
    </div>
  );
}
