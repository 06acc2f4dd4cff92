// The product API behind the bearer token: feed with cursor paging, read and
// not-interested state, sharing, apply with its stepped status, résumés, the
// user record and automatic-applying switch, applications, subscription,
// survey, feedback and device tokens.
import type { JobRecord } from './catalog.ts';
import { toApplication, toFeedJob, type JobUserState } from './catalog.ts';
import { authenticate, type Context } from './context.ts';
import { HttpError, intParam, jsonBody, requireString, sendJson, type Request, type Router } from './http.ts';
import type { ApplyRecord, User } from './store.ts';

export const APPLY_STEPS: (string | null)[] = [
  null,
  'authenticating',
  'discovering_fields',
  'mapping_fields',
  'filling_form',
  'uploading_resume',
  'answering_questions',
  'submitting',
];
const APPLIED = ['submitted', 'confirmed'];
const DAY_MS = 24 * 3600_000;

export function applyStatus(rec: ApplyRecord, now = Date.now()): { status: string; step: string | null } {
  const index = rec.step_ms <= 0 ? APPLY_STEPS.length : Math.floor((now - rec.started_at) / rec.step_ms);
  if (index < APPLY_STEPS.length) return { status: 'pending', step: APPLY_STEPS[index]! };
  return { status: rec.outcome, step: null };
}

function finalTime(rec: ApplyRecord): number {
  return rec.started_at + APPLY_STEPS.length * Math.max(rec.step_ms, 0);
}

/** Applies that have reached their final status leave an application behind. */
function settleApplies(ctx: Context, user: User): void {
  let changed = false;
  for (const rec of Object.values(user.applies)) {
    if (rec.finished || applyStatus(rec).status === 'pending') continue;
    rec.finished = true;
    changed = true;
    const job = ctx.store.job(rec.job_id);
    if (!job || !APPLIED.includes(rec.outcome)) continue;
    const at = new Date(finalTime(rec)).toISOString();
    ctx.store.applications(user).unshift({
      id: ctx.store.nextApplicationId(),
      job_id: job.id,
      job_title: job.title,
      company_slug: job.company_slug,
      ...(job.company_name === undefined ? {} : { company_name: job.company_name }),
      status: rec.outcome,
      pipeline_stage: 'applied',
      is_closed: false,
      is_ineligible: false,
      error: null,
      submitted_at: at,
      created_at: new Date(rec.started_at).toISOString(),
      salary_min: job.salary_min,
      salary_max: job.salary_max,
      salary_currency: job.salary_currency,
    });
  }
  if (changed) ctx.store.save();
}

function jobState(user: User, job: JobRecord): JobUserState {
  const own = user.jobs[job.notification_id] ?? {};
  const apply = user.applies[job.id];
  const seedReadAt = job.seed_read ? new Date(Date.parse(job.created_at) + 3600_000).toISOString() : null;
  return {
    read_at: own.read_at !== undefined ? own.read_at : seedReadAt,
    is_not_interested: own.not_interested ?? job.seed_not_interested,
    is_applied: job.seed_applied || (apply !== undefined && APPLIED.includes(applyStatus(apply).status)),
  };
}

function encodeCursor(notificationId: number): string {
  return Buffer.from(`before:${notificationId}`).toString('base64url');
}

function decodeCursor(cursor: string): number {
  const m = /^before:(\d{1,15})$/.exec(Buffer.from(cursor, 'base64url').toString('utf8'));
  if (!m) throw new HttpError(400, 'invalid_cursor', 'The cursor is not one this service handed out.');
  return Number(m[1]);
}

function intQuery(req: Request, name: string, fallback: number, min: number, max: number): number {
  const text = req.query.get(name);
  if (text === null) return fallback;
  const n = Number(text);
  if (!/^\d+$/.test(text) || n < min || n > max) throw new HttpError(400, `invalid_${name}`, `"${name}" must be an integer from ${min} to ${max}.`);
  return n;
}

function appliedOn(time: number): string {
  return new Date(time).toLocaleDateString('en-US', { month: 'long', day: 'numeric', year: 'numeric' });
}

export function addApiRoutes(router: Router, ctx: Context): void {
  const route = (method: 'GET' | 'POST', path: string, handler: (req: Request, user: User) => [number, unknown]) =>
    router.add(method, path, (req, res) => {
      const user = authenticate(ctx, req);
      const [status, body] = handler(req, user);
      sendJson(res, status, body);
    });

  const jobOr404 = (req: Request) => {
    const job = ctx.store.job(intParam(req, 'id'));
    if (!job) throw new HttpError(404, 'job_not_found', 'No such job.');
    return job;
  };
  const notificationOr404 = (req: Request) => {
    const job = ctx.store.jobByNotification(intParam(req, 'id'));
    if (!job) throw new HttpError(404, 'notification_not_found', 'No such notification.');
    return job;
  };

  route('GET', '/api/jobs/feed', (req, user) => {
    const limit = intQuery(req, 'limit', 50, 1, 100);
    const cursor = req.query.get('cursor');
    const before = cursor === null || cursor === '' ? Infinity : decodeCursor(cursor);
    const rest = ctx.store.allJobs().filter((j) => j.notification_id < before);
    const jobs = rest.slice(0, limit);
    const hasMore = rest.length > limit;
    return [200, { jobs: jobs.map((j) => toFeedJob(j, jobState(user, j), ctx.origins)), has_more: hasMore, next_cursor: hasMore ? encodeCursor(jobs.at(-1)!.notification_id) : null }];
  });

  route('POST', '/api/jobs/:id/share', (req, user) => {
    const job = jobOr404(req);
    return [200, { share_url: `${ctx.origins.web}/jobs/${job.id}?ref=share&by=${user.sub.slice(0, 8)}` }];
  });

  route('POST', '/api/notifications/:id/read', (req, user) => {
    const job = notificationOr404(req);
    const own = (user.jobs[job.notification_id] ??= {});
    const current = jobState(user, job).read_at;
    own.read_at = current ?? new Date().toISOString();
    ctx.store.save();
    return [200, { notification_id: job.notification_id, read_at: own.read_at }];
  });

  route('POST', '/api/notifications/:id/not-interested', (req, user) => {
    const job = notificationOr404(req);
    const own = (user.jobs[job.notification_id] ??= {});
    own.not_interested = !jobState(user, job).is_not_interested;
    ctx.store.save();
    return [200, { notification_id: job.notification_id, is_not_interested: own.not_interested }];
  });

  route('POST', '/api/apply/:id', (req, user) => {
    const job = jobOr404(req);
    const body = jsonBody(req);
    settleApplies(ctx, user);
    if (!job.is_apply_supported) throw new HttpError(400, 'apply_not_supported', 'We cannot apply to this posting for you.');
    const existing = user.applies[job.id];
    if (job.seed_applied) throw new HttpError(409, 'job_already_applied', `You applied to this job on ${appliedOn(Date.parse(job.created_at))}.`);
    if (existing) {
      const { status } = applyStatus(existing);
      if (status === 'pending') throw new HttpError(409, 'job_already_applied', 'An application to this job is already under way.');
      if (APPLIED.includes(status)) throw new HttpError(409, 'job_already_applied', `You applied to this job on ${appliedOn(finalTime(existing))}.`);
    }
    let resumeId: number | string | null = null;
    if (body.resume_id !== undefined && body.resume_id !== null) {
      const resume = ctx.settings.resumes.find((r) => String(r.id) === String(body.resume_id));
      if (!resume) throw new HttpError(400, 'invalid_resume', 'No such résumé.');
      resumeId = resume.id;
    }
    user.applies[job.id] = { job_id: job.id, started_at: Date.now(), resume_id: resumeId, outcome: ctx.settings.apply.outcome, step_ms: ctx.settings.apply.step_ms, finished: false };
    ctx.store.save();
    return [202, { job_id: job.id, status: 'pending', step: null }];
  });

  route('GET', '/api/apply/:id/status', (req, user) => {
    const job = jobOr404(req);
    settleApplies(ctx, user);
    const rec = user.applies[job.id];
    if (rec) return [200, { job_id: job.id, ...applyStatus(rec) }];
    if (job.seed_applied) return [200, { job_id: job.id, status: 'submitted', step: null }];
    throw new HttpError(404, 'apply_not_found', 'No application to this job was started.');
  });

  route('GET', '/api/apply/resumes', () => [200, { resumes: ctx.settings.resumes }]);

  route('GET', '/api/apply/applications', (req, user) => {
    const limit = intQuery(req, 'limit', 50, 1, 500);
    const offset = intQuery(req, 'offset', 0, 0, Number.MAX_SAFE_INTEGER);
    settleApplies(ctx, user);
    const all = ctx.store.applications(user);
    return [200, { applications: all.slice(offset, offset + limit).map((a) => toApplication(a, ctx.origins)), total: all.length, limit, offset }];
  });

  route('POST', '/api/apply/autonomous/toggle', (req, user) => {
    const enabled = jsonBody(req).enabled;
    if (typeof enabled !== 'boolean') throw new HttpError(400, 'invalid_request', 'The field "enabled" must be a boolean.');
    const sub = ctx.settings.subscription;
    if (!sub.can_auto_apply && !sub.has_velkor_access) throw new HttpError(403, 'velkor_access_required', 'Automatic applying is not part of your plan.');
    user.auto_apply_enabled = enabled;
    ctx.store.save();
    return [200, { auto_apply_enabled: enabled }];
  });

  route('GET', '/api/users/me', (_req, user) => [
    200,
    { id: user.sub, email: user.email, created_at: user.created_at, auto_apply_enabled: user.auto_apply_enabled, plan: ctx.settings.subscription.plan, is_beta: ctx.settings.subscription.is_beta },
  ]);

  route('GET', '/api/users/me/subscription', () => [200, ctx.settings.subscription]);

  route('GET', '/api/survey/status', (_req, user) => {
    const survey = ctx.settings.survey;
    return [
      200,
      {
        should_show: survey.should_show,
        question: survey.question,
        days_since_signup: Math.floor((Date.now() - Date.parse(user.created_at)) / DAY_MS),
        attempt_number: survey.attempt_number,
      },
    ];
  });

  route('POST', '/api/survey/submit', (req, user) => {
    const body = jsonBody(req);
    if (body.answer !== 'yes' && body.answer !== 'no') throw new HttpError(400, 'invalid_answer', 'The answer must be "yes" or "no".');
    if (body.feedback_text !== undefined && body.feedback_text !== null && typeof body.feedback_text !== 'string') {
      throw new HttpError(400, 'invalid_request', '"feedback_text" must be a text or null.');
    }
    ctx.records.add('survey_answers', { email: user.email, body });
    // One survey at a time in this stand-in: once answered it stops being asked.
    ctx.settings.survey.should_show = false;
    return [200, { ok: true }];
  });

  route('POST', '/api/feedback/report', (req, user) => {
    const body = jsonBody(req);
    const text = requireString(body, 'text');
    if (body.context !== undefined && (body.context === null || typeof body.context !== 'object' || Array.isArray(body.context))) {
      throw new HttpError(400, 'invalid_request', '"context" must be an object.');
    }
    const entry = ctx.records.add('feedback', { email: user.email, text, body });
    return [201, { id: entry.seq }];
  });

  route('POST', '/api/devices/tokens', (req, user) => {
    const body = jsonBody(req);
    const token = requireString(body, 'token');
    const deviceType = requireString(body, 'device_type');
    ctx.records.add('device_tokens', { email: user.email, token, device_type: deviceType, device_name: body.device_name ?? null });
    return [201, { token, device_type: deviceType, device_name: body.device_name ?? null }];
  });
}
