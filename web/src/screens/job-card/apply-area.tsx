// A beta user's applying on the card: the progress, applied or failed chip,
// or the "Apply for me" button with its résumé menu.
import { clsx } from 'clsx';
import { Check, FileText, X } from 'lucide-react';
import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import type { ApplyStatus, Resume } from '../../services/api';

export const applyStepLabels: Readonly<Record<string, string>> = {
  authenticating: 'Signing in...',
  discovering_fields: 'Reading form...',
  mapping_fields: 'Mapping info...',
  filling_form: 'Filling form...',
  uploading_resume: 'Uploading resume...',
  answering_questions: 'Answering questions...',
  submitting: 'Submitting...',
};

function progressText({ status, step }: ApplyStatus): string {
  if (step) return applyStepLabels[step] ?? 'Processing...';
  return status === 'queuing' ? 'Queuing...' : 'Processing...';
}

const chipBase = 'flex h-[22px] shrink-0 items-center rounded border px-2 font-mono text-[9px] font-medium whitespace-nowrap uppercase';

function Chip({ className, title, children }: { className: string; title?: string; children: ReactNode }) {
  return (
    <span className={clsx(chipBase, className)} title={title}>
      {children}
    </span>
  );
}

function AppliedChip({ note }: { note?: string }) {
  return (
    <Chip className="gap-1 border-border bg-muted text-foreground" title={note}>
      <Check className="size-2.5" aria-hidden="true" />
      Applied
    </Chip>
  );
}

// Whichever résumé applies when the user does not choose one.
function defaultResumeId(resumes: readonly Resume[]): Resume['id'] | undefined {
  return (resumes.find((resume) => resume.is_default === true) ?? resumes[0])?.id;
}

const stop = (event: MouseEvent) => event.stopPropagation();

function ApplyButton({ resumes, onApply }: { resumes: readonly Resume[]; onApply: (resumeId?: Resume['id']) => void }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const area = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const closeOutside = (event: globalThis.MouseEvent) => {
      if (!area.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [menuOpen]);

  const press = (event: MouseEvent) => {
    stop(event);
    if (resumes.length > 1) setMenuOpen((open) => !open);
    else onApply(defaultResumeId(resumes));
  };

  return (
    <div ref={area} className="relative shrink-0">
      <button
        type="button"
        className="flex h-[22px] items-center gap-1 rounded bg-[rgb(42,35,42)] px-2 font-mono text-[9px] font-semibold text-white uppercase hover:opacity-85"
        aria-haspopup={resumes.length > 1 ? 'menu' : undefined}
        aria-expanded={resumes.length > 1 ? menuOpen : undefined}
        onClick={press}
      >
        <svg width="7" height="10" viewBox="0 0 9 12" fill="currentColor" aria-hidden="true">
          <path d="M5.5 0L0 7h4L3 12 9 5H5L5.5 0z" />
        </svg>
        Apply for me
      </button>
      {menuOpen && (
        <div
          role="menu"
          className="absolute top-full right-0 z-10 mt-1 w-48 min-w-[180px] rounded-[4px] border border-border bg-white py-1 shadow-card"
        >
          {resumes.map((resume) => (
            <button
              key={resume.id}
              type="button"
              role="menuitem"
              className="flex w-full items-center gap-2 px-3 py-1.5 text-left hover:bg-muted"
              onClick={(event) => {
                stop(event);
                setMenuOpen(false);
                onApply(resume.id);
              }}
            >
              <FileText className="size-3 shrink-0 text-muted-foreground" aria-hidden="true" />
              <span className="min-w-0 flex-1 truncate text-xs text-foreground">{resume.title}</span>
              {resume.is_default && (
                <span className="shrink-0 border border-border px-1 font-mono text-[8px] text-muted-foreground">default</span>
              )}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export interface ApplyAreaProps {
  applyState?: ApplyStatus;
  applyNote?: string;
  isApplied: boolean;
  isApplySupported: boolean;
  resumes: readonly Resume[];
  onApply: (resumeId?: Resume['id']) => void;
}

export function ApplyArea({ applyState, applyNote, isApplied, isApplySupported, resumes, onApply }: ApplyAreaProps) {
  switch (applyState?.status) {
    case 'queuing':
    case 'pending':
      return (
        <Chip className="gap-1.5 border-primary/30 bg-primary/5 text-primary">
          <span className="apply-spinner" aria-hidden="true" />
          {progressText(applyState)}
        </Chip>
      );
    case 'submitted':
    case 'confirmed':
      return <AppliedChip note={applyNote} />;
    case 'failed':
    case 'skipped':
      return (
        <Chip className="gap-1 border-destructive/30 bg-destructive/5 text-destructive">
          <X className="size-2.5" aria-hidden="true" />
          Failed
        </Chip>
      );
  }
  if (isApplied) return <AppliedChip />;
  if (isApplySupported) return <ApplyButton resumes={resumes} onApply={onApply} />;
  return null;
}
