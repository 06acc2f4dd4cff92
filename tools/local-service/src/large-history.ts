// A user with a long history of automatic applications, for showing paging
// and the panel's counts on real numbers: the same number of applications
// in each of the panel's eight outcomes, interleaved, newest first.
import { makeJob, type ApplicationRecord } from './catalog.ts';
import type { Context } from './context.ts';
import { HttpError, sendJson, type Request, type Router } from './http.ts';

type Outcome = Pick<ApplicationRecord, 'status' | 'pipeline_stage' | 'is_closed' | 'is_ineligible' | 'error'>;

// One outcome per bucket: applied, screen, interview, offer, rejected, failed, not eligible, expired.
export const LARGE_HISTORY_OUTCOMES: Outcome[] = [
  { status: 'submitted', pipeline_stage: 'applied', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'screen', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'interviewing', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'offer', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'rejected', is_closed: false, is_ineligible: false, error: null },
  { status: 'failed', pipeline_stage: null, is_closed: false, is_ineligible: false, error: 'The application form asked for a captcha.' },
  { status: 'skipped', pipeline_stage: null, is_closed: false, is_ineligible: true, error: 'The posting requires US work authorization.' },
  { status: 'expired', pipeline_stage: null, is_closed: false, is_ineligible: false, error: null },
];

const MAX_PER_BUCKET = 5000;
const FIRST_JOB_ID = 300_001;
const STEP_MS = 7 * 60_000;

export function largeHistory(perBucket: number, now: number, nextId: () => number): ApplicationRecord[] {
  return Array.from({ length: perBucket * LARGE_HISTORY_OUTCOMES.length }, (_, i) => {
    const created = now - i * STEP_MS;
    const job = makeJob(i + 3, FIRST_JOB_ID + i, 0, created);
    const outcome = LARGE_HISTORY_OUTCOMES[i % LARGE_HISTORY_OUTCOMES.length]!;
    return {
      id: nextId(),
      job_id: job.id,
      job_title: job.title,
      company_slug: job.company_slug,
      ...outcome,
      submitted_at: outcome.status === 'submitted' ? new Date(created + 60_000).toISOString() : null,
      created_at: new Date(created).toISOString(),
      salary_min: job.salary_min,
      salary_max: job.salary_max,
      salary_currency: job.salary_currency,
    };
  });
}

/** POST /__control/applications/seed {email, per_bucket?}: replaces the user's applications. */
export function addLargeHistoryRoute(router: Router, ctx: Context, prefix: string, body: (req: Request) => Record<string, unknown>): void {
  router.post(`${prefix}/applications/seed`, (req, res) => {
    const { email, per_bucket: perBucket = 1200 } = body(req);
    if (typeof email !== 'string' || !email.includes('@')) throw new HttpError(400, 'invalid_request', 'Give the user\'s "email".');
    if (!Number.isInteger(perBucket) || (perBucket as number) < 0 || (perBucket as number) > MAX_PER_BUCKET) {
      throw new HttpError(400, 'invalid_request', `"per_bucket" must be a whole number from 0 to ${MAX_PER_BUCKET}.`);
    }
    const user = ctx.store.ensureUser(email.trim().toLowerCase());
    user.applications = largeHistory(perBucket as number, Date.now(), () => ctx.store.nextApplicationId());
    ctx.store.save();
    sendJson(res, 200, { email: user.email, per_bucket: perBucket, total: user.applications.length });
  });
}
