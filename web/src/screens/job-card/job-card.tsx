// One posting of the job feed: logo, title and company, location, matched
// skills, salary, the automatic application's chip, the not-interested,
// share and age chips, and a beta user's apply area.
import { clsx } from 'clsx';
import { Undo2, X } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { openInBrowser } from '../../native/shell';
import { trackEvent } from '../../services/analytics';
import type { Application, ApplyStatus, JobViewModel, Resume } from '../../services/api';
import { ApplicationChip } from './application-chip';
import { ApplyArea } from './apply-area';
import { copyShareLink } from './share-link';

export interface JobCardProps {
  job: JobViewModel;
  onClick: () => void;
  timeAgo: string;
  isNotInterested: boolean;
  onNotInterested: () => void;
  isApplied: boolean;
  onApply: (resumeId?: Resume['id']) => void;
  resumes: readonly Resume[];
  isBeta: boolean;
  applyState?: ApplyStatus;
  applyNote?: string;
  velkorApplication?: Application;
}

export const copiedShownMs = 2_000;
export const flashMs = 600;
const shownSkills = 3;

// A timer or animation frame that a newer start or the card's end cancels.
function useRestartable(cancel: (handle: number) => void) {
  const handle = useRef<number | null>(null);
  const stop = () => {
    if (handle.current !== null) cancel(handle.current);
    handle.current = null;
  };
  useEffect(() => stop, []);
  return {
    start(begin: () => number) {
      stop();
      handle.current = begin();
    },
  };
}

function ShareGlyph() {
  return (
    <svg className="size-3" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M4 12v8a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-8" />
      <polyline points="16 6 12 2 8 6" />
      <line x1="12" y1="2" x2="12" y2="15" />
    </svg>
  );
}

function Logo({ job }: { job: JobViewModel }) {
  const [failed, setFailed] = useState<string | null>(null);
  return (
    <div className="flex size-10 shrink-0 items-center justify-center self-center overflow-hidden rounded-[4px] bg-muted">
      {job.logo ? (
        failed !== job.logo && <img src={job.logo} alt={job.company} className="size-full object-cover" onError={() => setFailed(job.logo)} />
      ) : (
        <span className="text-sm font-medium text-muted-foreground">{job.company.charAt(0).toUpperCase()}</span>
      )}
    </div>
  );
}

const stop = (event: MouseEvent) => event.stopPropagation();

export function JobCard(props: JobCardProps) {
  const { job, onClick, timeAgo, isNotInterested, onNotInterested, isBeta, velkorApplication } = props;
  const [copied, setCopied] = useState(false);
  const [flashing, setFlashing] = useState(false);
  const copiedTimer = useRestartable(clearTimeout);
  const flashTimer = useRestartable(clearTimeout);
  const flashFrame = useRestartable(cancelAnimationFrame);
  const unread = job.isUnread && !isNotInterested;

  const shareJob = async () => {
    const done = await copyShareLink(job);
    trackEvent('Job Shared', { source: 'feed', job_id: job.id, company_name: job.company, copied: done });
    if (!done) return;
    setCopied(true);
    copiedTimer.start(() => window.setTimeout(() => setCopied(false), copiedShownMs));
  };

  const openJobFromContextMenu = async () => {
    await openInBrowser(job.url);
    trackEvent('Job Opened', { source: 'context_menu', job_id: job.id, company_name: job.company });
  };

  // Taking the class off and putting it back restarts the animation.
  const flashCard = () => {
    setFlashing(false);
    flashFrame.start(() =>
      requestAnimationFrame(() => {
        setFlashing(true);
        flashTimer.start(() => window.setTimeout(() => setFlashing(false), flashMs));
      }),
    );
  };

  const pressKey = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    onClick();
  };

  return (
    <div
      className={clsx('rounded-[4px]', isNotInterested && 'opacity-50')}
      onContextMenu={(event) => {
        event.preventDefault();
        void openJobFromContextMenu();
      }}
    >
      <div
        role="button"
        tabIndex={0}
        className={clsx(
          'flex cursor-pointer gap-3.5 rounded-[4px] border p-3.5',
          unread
            ? 'border-border border-l-[3px] border-l-primary bg-white shadow-[0_2px_8px_rgba(61,106,77,0.04),0_4px_20px_rgba(120,208,152,0.06)] hover:bg-muted/50'
            : 'border-transparent bg-white/50 hover:border-border hover:bg-muted',
          flashing && 'flash-green',
        )}
        onClick={onClick}
        onKeyDown={pressKey}
      >
        <Logo job={job} />
        <div className="min-w-0 flex-1">
          <p className={clsx('truncate text-sm', unread ? 'font-semibold text-foreground' : 'text-muted-foreground')}>
            {job.title} | {job.company}
          </p>
          <p className="mt-1 truncate text-xs text-muted-foreground">{job.location}</p>
          {job.skills.length > 0 && (
            <div className="mt-1 flex items-center gap-1">
              {job.skills.slice(0, shownSkills).map((skill, index) => (
                <span
                  key={index}
                  className="rounded border border-[rgb(95,189,130)]/20 bg-[rgb(95,189,130)]/10 px-1.5 py-0.5 text-[10px] font-medium whitespace-nowrap text-[rgb(45,79,57)]"
                >
                  {skill}
                </span>
              ))}
              {job.skillCount > job.skills.length && (
                <span className="text-[10px] font-medium text-muted-foreground">+{job.skillCount - job.skills.length}</span>
              )}
            </div>
          )}
          <div className="mt-1.5 flex items-center gap-1.5">
            <span className="truncate text-xs text-muted-foreground">{job.salary}</span>
            {velkorApplication && <ApplicationChip application={velkorApplication} />}
            <span className="flex-1" />
            <button
              type="button"
              className="group flex size-[22px] shrink-0 items-center justify-center"
              title={isNotInterested ? 'Undo' : 'Not interested'}
              aria-label={isNotInterested ? 'Undo' : 'Not interested'}
              onClick={(event) => {
                stop(event);
                flashCard();
                onNotInterested();
              }}
            >
              {isNotInterested ? (
                <Undo2 className="size-3 text-muted-foreground" aria-hidden="true" />
              ) : (
                <X className="size-3.5 text-muted-foreground opacity-50 group-hover:text-[rgb(148,12,0)] group-hover:opacity-100" aria-hidden="true" />
              )}
            </button>
            <button
              type="button"
              className={clsx(
                'flex h-[22px] shrink-0 items-center rounded border px-1.5',
                copied ? 'border-primary text-primary' : 'border-border text-muted-foreground hover:border-primary hover:text-primary',
              )}
              title="Copy share link"
              aria-label="Copy share link"
              onClick={(event) => {
                stop(event);
                void shareJob();
              }}
            >
              {copied ? <span className="text-[8px] font-medium">Copied</span> : <ShareGlyph />}
            </button>
            <span className="flex h-[22px] shrink-0 items-center gap-1 rounded border border-border px-2 font-mono text-[10px] whitespace-nowrap text-muted-foreground">
              {job.isUnread && <span className="size-1.5 rounded-full bg-primary" aria-hidden="true" />}
              {timeAgo}
            </span>
            {isBeta && (
              <ApplyArea
                applyState={props.applyState}
                applyNote={props.applyNote}
                isApplied={props.isApplied}
                isApplySupported={job.isApplySupported}
                resumes={props.resumes}
                onApply={props.onApply}
              />
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
