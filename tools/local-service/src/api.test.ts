import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { applyStatus, APPLY_STEPS } from './api.ts';
import { SEED_APPLICATION_COUNT, SEED_JOB_COUNT } from './catalog.ts';
import { signJwt } from './jwt.ts';
import { call, control, signIn, startFixture, type Fixture } from './testing.ts';

let f: Fixture;
let token: string;
const api = (path: string, init: Parameters<typeof call>[1] = {}) => call(`${f.service.ready.api}${path}`, { token, ...init });

beforeAll(async () => {
  f = await startFixture();
  token = (await signIn(f.service, 'api@example.test')).access_token;
});
afterAll(() => f.close());

type Job = Record<string, unknown> & { id: number; notification_id: number; is_apply_supported: boolean; is_applied: boolean };
async function allJobs(): Promise<Job[]> {
  return (await api('/api/jobs/feed?limit=100')).body.jobs.concat((await api(`/api/jobs/feed?limit=100&cursor=${(await api('/api/jobs/feed?limit=100')).body.next_cursor}`)).body.jobs);
}

describe('bearer token', () => {
  it.each([
    ['no token', undefined],
    ['a token of another key', signJwt({ sub: 'x', iss: 'x', iat: 1, exp: 9e9 }, Buffer.alloc(32))],
    ['an expired token', () => signJwt({ sub: 'x', iss: 'x', iat: 1, exp: 2 }, f.service.ctx.jwtKey)],
  ])('is refused with 401 for %s on every kind of endpoint', async (_name, t) => {
    const bearer = typeof t === 'function' ? t() : t;
    for (const [method, path] of [['GET', '/api/jobs/feed'], ['POST', '/api/notifications/5001/read'], ['GET', '/api/users/me/subscription'], ['POST', '/api/apply/1002']]) {
      const answer = await call(`${f.service.ready.api}${path}`, { method, token: bearer });
      expect(answer.status, `${method} ${path}`).toBe(401);
      expect(answer.body.code).toMatch(/not_authenticated|invalid_token|token_expired/);
    }
  });
});

describe('job feed', () => {
  it('pages by cursor through every posting, newest first, without repeats', async () => {
    const seen: Job[] = [];
    let cursor: string | null = null;
    let pages = 0;
    do {
      const page: { body: { jobs: Job[]; has_more: boolean; next_cursor: string | null } } = await api(`/api/jobs/feed?limit=50${cursor ? `&cursor=${cursor}` : ''}`);
      seen.push(...page.body.jobs);
      cursor = page.body.has_more ? page.body.next_cursor : null;
      if (page.body.has_more) expect(typeof page.body.next_cursor).toBe('string');
      else expect(page.body.next_cursor).toBeNull();
      pages++;
    } while (cursor);
    expect(pages).toBe(Math.ceil(SEED_JOB_COUNT / 50));
    expect(new Set(seen.map((j) => j.id)).size).toBe(SEED_JOB_COUNT);
    const ids = seen.map((j) => j.notification_id);
    expect(ids).toEqual([...ids].sort((a, b) => b - a));
    expect(seen[0]).toHaveProperty('company.name');
  });

  it.each([
    ['a made-up cursor', '/api/jobs/feed?cursor=abc', 'invalid_cursor'],
    ['a limit of 0', '/api/jobs/feed?limit=0', 'invalid_limit'],
  ])('refuses %s', async (_name, path, code) => {
    const answer = await api(path);
    expect(answer.status).toBe(400);
    expect(answer.body.code).toBe(code);
  });

  it('keeps read and not-interested changes, also across a restart', async () => {
    const unread = (await allJobs()).find((j) => j.read_at === null && j.is_not_interested === false)!;
    const read = await api(`/api/notifications/${unread.notification_id}/read`, { method: 'POST' });
    expect(read.status).toBe(200);
    expect((await api(`/api/notifications/${unread.notification_id}/not-interested`, { method: 'POST' })).body.is_not_interested).toBe(true);
    expect((await api(`/api/notifications/${unread.notification_id}/not-interested`, { method: 'POST' })).body.is_not_interested).toBe(false);
    expect((await api(`/api/notifications/${unread.notification_id}/not-interested`, { method: 'POST' })).body.is_not_interested).toBe(true);
    expect((await api('/api/notifications/999999/read', { method: 'POST' })).status).toBe(404);

    await f.restart();
    const after = (await allJobs()).find((j) => j.id === unread.id)!;
    expect(after.read_at).toBe(read.body.read_at);
    expect(after.is_not_interested).toBe(true);
  });

  it('gives a share link for a job and 404 for an unknown one', async () => {
    const share = await api('/api/jobs/1005/share', { method: 'POST' });
    expect(share.body.share_url).toMatch(new RegExp(`^${f.service.ready.web}/jobs/1005`));
    expect((await call(share.body.share_url)).status).toBe(200);
    expect((await api('/api/jobs/77/share', { method: 'POST' })).status).toBe(404);
  });
});

/** A posting the service can apply to and nobody has applied to yet. */
async function freshApplyJob(): Promise<Job> {
  for (const j of await allJobs()) {
    if (j.is_apply_supported && !j.is_applied && (await api(`/api/apply/${j.id}/status`)).status === 404) return j;
  }
  throw new Error('no posting left to apply to');
}

describe('applying', () => {
  it('walks through every step in order and ends in the outcome set', () => {
    const rec = { job_id: 1, started_at: 1000, resume_id: null, outcome: 'confirmed' as const, step_ms: 100, finished: false };
    const seen = Array.from({ length: APPLY_STEPS.length + 2 }, (_, i) => applyStatus(rec, 1000 + i * 100 + 50));
    expect(seen.slice(0, APPLY_STEPS.length)).toEqual(APPLY_STEPS.map((step) => ({ status: 'pending', step })));
    expect(seen.at(-1)).toEqual({ status: 'confirmed', step: null });
  });

  it('applies once, then answers job_already_applied, and leaves an application behind', async () => {
    await control(f.service, '/settings', { apply: { step_ms: 0, outcome: 'submitted' } });
    const job = await freshApplyJob();
    expect((await api(`/api/apply/${job.id}`, { json: { resume_id: 999 } })).body.code).toBe('invalid_resume');

    const submit = await api(`/api/apply/${job.id}`, { json: { resume_id: 302 } });
    expect(submit.status).toBe(202);
    expect((await api(`/api/apply/${job.id}/status`)).body).toMatchObject({ status: 'submitted', step: null });
    const again = await api(`/api/apply/${job.id}`, { method: 'POST' });
    expect(again.status).toBe(409);
    expect(again.body.code).toBe('job_already_applied');
    expect(again.body.detail).toMatch(/^You applied to this job on /);
    expect((await allJobs()).find((j) => j.id === job.id)!.is_applied).toBe(true);

    const apps = await api('/api/apply/applications');
    expect(apps.body.total).toBe(SEED_APPLICATION_COUNT + 1);
    expect(apps.body.applications[0]).toMatchObject({ job_id: job.id, status: 'submitted', pipeline_stage: 'applied' });
  });

  it('lets a failed apply be tried again, and refuses postings it cannot apply to', async () => {
    await control(f.service, '/settings', { apply: { step_ms: 0, outcome: 'failed' } });
    const job = await freshApplyJob();
    await api(`/api/apply/${job.id}`, { method: 'POST' });
    expect((await api(`/api/apply/${job.id}/status`)).body.status).toBe('failed');
    expect((await api(`/api/apply/${job.id}`, { method: 'POST' })).status).toBe(202);
    const unsupported = (await allJobs()).find((j) => !j.is_apply_supported)!;
    expect((await api(`/api/apply/${unsupported.id}`, { method: 'POST' })).body.code).toBe('apply_not_supported');
  });

  it('holds an apply at "pending" with its first step while it runs', async () => {
    await control(f.service, '/settings', { apply: { step_ms: 60_000, outcome: 'submitted' } });
    const job = await freshApplyJob();
    await api(`/api/apply/${job.id}`, { method: 'POST' });
    expect((await api(`/api/apply/${job.id}/status`)).body).toMatchObject({ status: 'pending', step: null });
    expect((await api(`/api/apply/${job.id}`, { method: 'POST' })).body.code).toBe('job_already_applied');
  });

  it('lists the résumés that are set', async () => {
    expect((await api('/api/apply/resumes')).body.resumes).toHaveLength(2);
    await control(f.service, '/settings', { resumes: [] });
    expect((await api('/api/apply/resumes')).body).toEqual({ resumes: [] });
  });
});

describe('automatic applying and applications', () => {
  it('pages the applications by limit and offset with the total', async () => {
    const all = await api('/api/apply/applications?limit=500&offset=0');
    const first = await api('/api/apply/applications?limit=50&offset=0');
    const rest = await api('/api/apply/applications?limit=500&offset=50');
    expect(first.body.applications).toHaveLength(50);
    expect([...first.body.applications, ...rest.body.applications]).toEqual(all.body.applications);
    expect(rest.body.total).toBe(all.body.applications.length);
    expect((await api('/api/apply/applications')).body.applications).toHaveLength(50);
    expect((await api('/api/apply/applications?limit=501')).status).toBe(400);
  });

  it('switches automatic applying for plans that include it only', async () => {
    expect((await api('/api/users/me')).body.auto_apply_enabled).toBe(false);
    expect((await api('/api/apply/autonomous/toggle', { json: { enabled: true } })).body).toEqual({ auto_apply_enabled: true });
    expect((await api('/api/users/me')).body.auto_apply_enabled).toBe(true);
    expect((await api('/api/apply/autonomous/toggle', { json: { enabled: 'yes' } })).status).toBe(400);

    await control(f.service, '/settings', { subscription: { preset: 'free' } });
    expect((await api('/api/users/me/subscription')).body).toMatchObject({ is_active: false, can_auto_apply: false, price_arm: { plans: expect.any(Array) } });
    expect((await api('/api/apply/autonomous/toggle', { json: { enabled: false } })).status).toBe(403);
    await control(f.service, '/settings', { subscription: { preset: 'beta', price_unknown: true } });
    expect((await api('/api/users/me/subscription')).body).toMatchObject({ is_beta: true, price_unknown: true });
  });
});

describe('survey, feedback and devices', () => {
  it('asks the survey when set, takes a yes or no once, then stops asking', async () => {
    expect((await api('/api/survey/status')).body.should_show).toBe(false);
    await control(f.service, '/settings', { survey: { should_show: true, question: 'Is it useful?', attempt_number: 2 } });
    expect((await api('/api/survey/status')).body).toEqual({ should_show: true, question: 'Is it useful?', days_since_signup: 0, attempt_number: 2 });
    expect((await api('/api/survey/submit', { json: { answer: 'maybe', feedback_text: null, platform: 'windows' } })).status).toBe(400);
    expect((await api('/api/survey/submit', { json: { answer: 'no', feedback_text: null, platform: 'windows' } })).status).toBe(200);
    expect((await control(f.service, '/records/survey_answers')).body.survey_answers.at(-1).body).toEqual({ answer: 'no', feedback_text: null, platform: 'windows' });
    expect((await api('/api/survey/status')).body.should_show).toBe(false);
  });

  it('records feedback and device tokens, refusing empty feedback', async () => {
    const body = { text: '  keep the blanks', kind: 'home', source: 'windows', context: { app_version: '1.6.19' } };
    expect((await api('/api/feedback/report', { json: body })).status).toBe(201);
    expect((await control(f.service, '/records/feedback')).body.feedback.at(-1).body).toEqual(body);
    expect((await api('/api/feedback/report', { json: { text: '   ', kind: 'home' } })).status).toBe(400);

    expect((await api('/api/devices/tokens', { json: { token: 'windows-1234', device_type: 'windows', device_name: 'Windows Desktop' } })).status).toBe(201);
    expect((await control(f.service, '/records/device_tokens')).body.device_tokens.at(-1)).toMatchObject({ token: 'windows-1234', device_name: 'Windows Desktop' });
  });
});

describe('injected faults and recorded requests', () => {
  it('fails the next N requests to a path with the status given, then answers again', async () => {
    await control(f.service, '/faults', { origin: 'api', path: '/api/users/me/subscription', status: 500, count: 2 });
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await api('/api/users/me/subscription')).status);
    expect(statuses).toEqual([500, 500, 200]);
  });

  it('holds a request without an answer when asked to hang', async () => {
    await control(f.service, '/faults', { path: '/api/auth/config', hang: true });
    await control(f.service, '/records', undefined, 'DELETE');
    // Only the client's own time-out ends it: a refused or reset connection is another error.
    await expect(fetch(`${f.service.ready.api}/api/auth/config?device_id=held`, { signal: AbortSignal.timeout(300) })).rejects.toMatchObject({ name: 'TimeoutError' });
    expect((await control(f.service, '/records/requests?path=/api/auth/config')).body.requests.map((r: { url: string }) => r.url)).toEqual(['/api/auth/config?device_id=held']);
    expect((await api('/api/auth/config?device_id=x')).status).toBe(200);
  });

  it('holds a request until released, then answers it as usual', async () => {
    await control(f.service, '/faults', { path: '/api/auth/config', hold: true });
    await control(f.service, '/records', undefined, 'DELETE');
    let settled = false;
    const held = fetch(`${f.service.ready.api}/api/auth/config?device_id=held`).then((r) => {
      settled = true;
      return r;
    });
    await expect.poll(async () => (await control(f.service, '/records/requests?path=/api/auth/config')).body.requests.length).toBeGreaterThan(0);
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(settled).toBe(false);
    expect((await control(f.service, '/faults/release', {})).body).toEqual({ released: 1 });
    const answer = await held;
    expect(answer.status).toBe(200);
    expect(await answer.json()).toHaveProperty('auth_provider');
    expect((await control(f.service, '/faults', { path: '/x', hang: true, hold: true })).status).toBe(400);
  });

  it('answers late when given a delay: as usual without a status, after requests that came later', async () => {
    await control(f.service, '/faults', { path: '/api/auth/config', delay_ms: 400 });
    const order: string[] = [];
    const late = api('/api/auth/config?device_id=late').then((answer) => (order.push('late'), answer));
    await new Promise((resolve) => setTimeout(resolve, 50));
    const prompt = api('/api/auth/config?device_id=prompt').then((answer) => (order.push('prompt'), answer));
    const [lateAnswer, promptAnswer] = await Promise.all([late, prompt]);
    expect(order).toEqual(['prompt', 'late']);
    expect(lateAnswer.status).toBe(200);
    expect(lateAnswer.body).toEqual(promptAnswer.body);
    await control(f.service, '/faults', { path: '/api/auth/config', delay_ms: 10, status: 503 });
    expect((await api('/api/auth/config?device_id=x')).status).toBe(503);
    expect((await control(f.service, '/faults', { path: '/api/auth/config', delay_ms: -1 })).status).toBe(400);
  });

  it('can answer a body of its own, on any origin, for paths by prefix', async () => {
    await control(f.service, '/faults', { origin: 'updates', path: '/latest*', status: 200, body: 'not json' });
    expect((await call(f.service.ready.manifest)).text).toBe('not json');
    expect((await control(f.service, '/faults', { path: 'no-slash', status: 500 })).status).toBe(400);
  });

  it('records every request with its headers, and none of the control interface', async () => {
    await control(f.service, '/records', undefined, 'DELETE');
    await api('/api/users/me', { headers: { 'X-Client-Version': 'windows/1.6.19' } });
    const requests = (await control(f.service, '/records/requests?path=/api/users/me')).body.requests;
    expect(requests).toHaveLength(1);
    expect(requests[0]).toMatchObject({ origin: 'api', method: 'GET', headers: { 'x-client-version': 'windows/1.6.19' } });
    expect((await control(f.service, '/records/requests')).body.requests.every((r: { path: string }) => !r.path.startsWith('/__control'))).toBe(true);
  });

  it('takes control posts only as JSON', async () => {
    const answer = await fetch(`${f.service.ready.control}/push`, { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: 'a=b' });
    expect(answer.status).toBe(415);
  });
});
