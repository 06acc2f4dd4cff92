// A new job posting: added on top of every feed and pushed as a "notification"
// message to the connected clients.
import { companyBySlug, companyOf, jobUrl, logoUrl, madeUpCompany, makeJob, pushBody, type JobRecord } from './catalog.ts';
import type { Context } from './context.ts';
import { HttpError } from './http.ts';
import type { SocketHub } from './socket.ts';

export interface PushResult {
  job: JobRecord;
  message: { type: 'notification'; data: Record<string, unknown> };
  delivered: number;
  /** Per client, the wall-clock time (ms) its frame was written, or null. */
  written: Promise<(number | null)[]>;
}

/**
 * Options (all optional): `title`, `company` (a catalogue company's slug, or
 * any other name for a company made up under that name), `email` (push to
 * that user's sockets only) and `data` (fields merged into the message's
 * notification object; a null value removes the field).
 */
export function pushJob(ctx: Context, hub: SocketHub, options: Record<string, unknown> = {}): PushResult {
  const { title, company, email, data } = options;
  if (title !== undefined && (typeof title !== 'string' || title === '')) throw new HttpError(400, 'invalid_request', '"title" must be a text.');
  if (company !== undefined && (typeof company !== 'string' || company.trim() === '')) {
    throw new HttpError(400, 'invalid_request', '"company" must be a company\'s slug or name.');
  }
  if (email !== undefined && typeof email !== 'string') throw new HttpError(400, 'invalid_request', '"email" must be an address.');
  if (data !== undefined && (data === null || typeof data !== 'object' || Array.isArray(data))) throw new HttpError(400, 'invalid_request', '"data" must be an object.');

  const next = ctx.store.nextPush();
  const now = Date.now();
  const job = makeJob(next.index * 5 + 2, next.id, next.notificationId, now);
  job.display_at = new Date(now).toISOString();
  if (typeof title === 'string') job.title = title;
  if (typeof company === 'string') {
    const known = companyBySlug(company);
    job.company_slug = known?.slug ?? madeUpCompany(company).slug;
    if (!known) job.company_name = company;
  }
  ctx.store.addPushedJob(job);

  const co = companyOf(job);
  const notification: Record<string, unknown> = {
    title: job.title,
    body: pushBody(job),
    subtitle: co.name,
    logo_url: logoUrl(ctx.origins, co),
    job_url: jobUrl(ctx.origins, job.id),
    notification_id: job.notification_id,
    job_id: job.id,
    company_name: co.name,
    sent_at: new Date(now).toISOString(),
  };
  if (notification.logo_url === null) delete notification.logo_url;
  for (const [k, v] of Object.entries((data as Record<string, unknown> | undefined) ?? {})) {
    if (v === null) delete notification[k];
    else notification[k] = v;
  }
  const message = { type: 'notification' as const, data: notification };
  const { delivered, written } = hub.sendTimed(message, email as string | undefined);
  ctx.log(`pushed job ${job.id} "${job.title}" at ${co.name} to ${delivered} client(s)`);
  return { job, message, delivered, written };
}
