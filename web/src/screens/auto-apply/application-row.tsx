// One automatic application: logo, title and company, salary, status pill
// and age; a click opens the posting in the browser.
import { useState } from 'react';
import { openInBrowser } from '../../native/shell';
import { salaryDisplay, type Application } from '../../services/api';
import { cn, relativeTime } from '../../ui';
import { applicationStatusPill } from './buckets';

export interface ApplicationRowProps {
  application: Application;
}

export function ApplicationRow({ application }: ApplicationRowProps) {
  const { job_url: url, company_name: company } = application;
  const [logoFailed, setLogoFailed] = useState(false);
  const pill = applicationStatusPill(application);
  const date = application.submitted_at ?? application.created_at;
  return (
    <li>
      <button
        type="button"
        disabled={!url}
        onClick={() => url && void openInBrowser(url)}
        className={cn('flex w-full items-center gap-3.5 rounded-[4px] px-3.5 py-2.5 text-left', url ? 'hover:bg-muted/50' : 'cursor-default')}
      >
        <span className="flex size-10 shrink-0 items-center justify-center overflow-hidden rounded-[4px] border border-border bg-white">
          {application.company_logo_url ? (
            !logoFailed && <img src={application.company_logo_url} alt={company} className="size-full object-cover" onError={() => setLogoFailed(true)} />
          ) : (
            <span className="text-[13px] font-semibold text-muted-foreground">{company.charAt(0).toUpperCase()}</span>
          )}
        </span>
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-[15px] font-medium text-foreground">
            {application.job_title}
            <span className="font-normal text-muted-foreground"> | {company}</span>
          </span>
          <span className="mt-1 flex items-center gap-1.5">
            <span className="min-w-0 truncate text-[13px] text-muted-foreground">{salaryDisplay(application) ?? 'Auto-applied'}</span>
            <span
              title={pill.title}
              className="ml-auto flex h-[22px] shrink-0 items-center gap-1 rounded-[4px] px-1.5 font-mono text-[11px] font-medium uppercase tracking-wider"
              style={{ backgroundColor: pill.bg, color: pill.fg }}
            >
              <span className="size-[5px] rounded-full" style={{ backgroundColor: pill.dot }} />
              {pill.label}
            </span>
            <span className="flex h-[22px] shrink-0 items-center rounded-[4px] border border-border px-2 font-mono text-[11px] text-muted-foreground">
              {date ? relativeTime(date) : ''}
            </span>
          </span>
        </span>
      </button>
    </li>
  );
}

export function ApplicationRowSkeleton() {
  return (
    <div data-testid="application-row-skeleton" className="flex animate-pulse items-center gap-2 py-1">
      <div className="h-3 flex-1 bg-border/60" />
      <div className="h-[18px] w-12 bg-border/50" />
      <div className="h-3 w-8 bg-border/40" />
    </div>
  );
}
