// A feed job from the wire as the feed and the job card show it. The answer
// is read, not trusted: a job without a numeric id or without texts for its
// title, company and address refuses the page; other fields of the wrong
// kind count as absent.
import { amount, isRecord, text, type Fields } from './answer-fields';
import type { Feed, JobViewModel } from './types';

const thousands = (figure: number) => Math.floor(figure / 1000);

export class FeedAnswerError extends Error {}

const list = (value: unknown): Fields[] => (Array.isArray(value) ? value.filter(isRecord) : []);

function required<T>(value: T | undefined, what: string): T {
  if (value === undefined) throw new FeedAnswerError(`a feed job without ${what}`);
  return value;
}

// A maximum alone is not shown; no check that the maximum exceeds the minimum.
function feedSalary(job: Fields): string {
  const currency = text(job.salary_currency) || 'USD';
  const min = amount(job.salary_min);
  const max = amount(job.salary_max);
  if (min && max) return `${currency} ${thousands(min)}k - ${thousands(max)}k`;
  if (min) return `${currency} ${thousands(min)}k+`;
  return 'Salary not listed';
}

function location(job: Fields): string {
  const shown = text(job.location_display);
  if (shown) return shown;
  const remote = list(job.attributes).find((attribute) => attribute.type === 'remote_type');
  return text(remote?.display_value) || 'Remote';
}

function notificationId(value: unknown): number | null | undefined {
  if (value === null || value === undefined) return value;
  return Number.isSafeInteger(value) ? (value as number) : undefined;
}

export function mapFeedJob(job: unknown): JobViewModel {
  if (!isRecord(job)) throw new FeedAnswerError('a feed job that is not a record');
  const company = isRecord(job.company) ? job.company : {};
  return {
    id: required(amount(job.id), 'an id'),
    title: required(text(job.title), 'a title'),
    company: required(text(company.name), 'a company name'),
    location: location(job),
    salary: feedSalary(job),
    url: required(text(job.url), 'an address'),
    logo: text(company.logo_url) ?? '',
    // An absent read_at counts as read.
    isUnread: job.read_at === null,
    isNotInterested: job.is_not_interested === true,
    isApplied: job.is_applied === true,
    isApplySupported: job.is_apply_supported === true,
    createdAt: new Date((text(job.display_at) || text(job.created_at)) as string),
    notificationId: notificationId(job.notification_id),
    skills: list(job.matched_skills).flatMap((skill) => (typeof skill.name === 'string' ? [skill.name] : [])),
    skillCount: amount(job.skill_count) ?? 0,
  };
}

// One page of the feed answer; a page without a list of jobs is refused.
export function readFeedPage(page: unknown): Feed {
  if (!isRecord(page) || !Array.isArray(page.jobs)) throw new FeedAnswerError('a feed page without jobs');
  return { jobs: page.jobs.map(mapFeedJob), hasMore: page.has_more === true, nextCursor: text(page.next_cursor) ?? null };
}
