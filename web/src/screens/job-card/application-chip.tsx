// The chip that shows how an automatic application for the job stands.
import { clsx } from 'clsx';
import type { Application } from '../../services/api';

type ChipLook = 'plain' | 'rejected' | 'offer' | 'interview' | 'applied';

const looks: Record<ChipLook, string> = {
  plain: 'border-border bg-muted text-muted-foreground',
  rejected: 'border-[rgb(148,12,0)]/25 bg-[rgb(246,230,228)] text-[rgb(148,12,0)]',
  offer: 'border-[rgb(30,58,138)]/30 bg-[rgb(239,246,255)] text-[rgb(23,37,84)]',
  interview: 'border-[rgb(147,197,253)] bg-[rgb(239,246,255)] text-[rgb(29,78,216)]',
  applied: 'border-border bg-white text-muted-foreground',
};

export type ChipFields = Pick<Application, 'status' | 'pipeline_stage' | 'is_closed' | 'is_ineligible'>;

// The first rule that holds decides.
export function applicationChip(application: ChipFields): { label: string; look: ChipLook } {
  const { status, pipeline_stage: stage } = application;
  if (status === 'expired') return { label: 'Expired', look: 'plain' };
  if (application.is_ineligible === true) return { label: 'Not eligible', look: 'plain' };
  if (status === 'failed' || status === 'timeout') return { label: 'Failed', look: 'plain' };
  if (status === 'skipped') return { label: 'Skipped', look: 'plain' };
  if (application.is_closed || stage === 'rejected') return { label: 'Rejected', look: 'rejected' };
  if (stage === 'offer') return { label: 'Offer', look: 'offer' };
  if (stage === 'interviewing') return { label: 'Interview', look: 'interview' };
  if (stage === 'screen') return { label: 'Screen', look: 'interview' };
  return { label: 'Applied', look: 'applied' };
}

export function ApplicationChip({ application }: { application: ChipFields }) {
  const { label, look } = applicationChip(application);
  return (
    <span
      className={clsx(
        'flex h-[22px] shrink-0 items-center rounded border px-1.5 font-mono text-[9px] font-medium tracking-[0.05em] whitespace-nowrap uppercase',
        looks[look],
      )}
    >
      {label}
    </span>
  );
}
