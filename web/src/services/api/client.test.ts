// The product API client against the stand-in service: every endpoint's
// request as the service receives it, the three headers, the refresh and
// retry after a 401, and failed answers as ApiError.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../../native/testing/fake-native';
import { installNativeOver, StandIn } from '../../testing/stand-in';
import { api, ApiError, configureApi } from './index';

let standIn: StandIn;
let native: FakeNative;
let session: { access_token: string; refresh_token: string };
let token: string | null;
let refreshes: number;
let refreshGate: Promise<void>;
const clearSession = vi.fn(async () => {});

async function refreshSession(): Promise<void> {
  refreshes += 1;
  await refreshGate;
  token = await standIn.refresh(session.refresh_token);
}

function configure(withRefresher = true): void {
  configureApi({ getIdToken: async () => token, clearSession, refreshSession: withRefresher ? refreshSession : undefined });
}

const failure = (pending: Promise<unknown>) => pending.then(() => null, (error: unknown) => error);

beforeAll(async () => {
  standIn = await StandIn.start();
  session = await standIn.signIn('ann@example.test');
}, 30_000);
afterAll(() => standIn.stop());
beforeEach(async () => {
  ({ native } = installNativeOver(standIn));
  token = session.access_token;
  refreshes = 0;
  refreshGate = Promise.resolve();
  clearSession.mockClear();
  configure();
  await standIn.control('/faults', undefined, 'DELETE');
  await standIn.forgetRecords();
});
afterEach(() => native.uninstall());

describe('endpoints', () => {
  it.each([
    ['feed', () => api.jobs.getFeed(), 'GET', '/api/jobs/feed?limit=50', ''],
    ['feed page', () => api.jobs.getFeed(20, 'abc def'), 'GET', '/api/jobs/feed?limit=20&cursor=abc+def', ''],
    ['share', () => api.jobs.share(11001), 'POST', '/api/jobs/11001/share', ''],
    ['apply', () => api.apply.submit(11002), 'POST', '/api/apply/11002', ''],
    ['apply with a résumé', () => api.apply.submit(11003, 2), 'POST', '/api/apply/11003', '{"resume_id":2}'],
    ['apply status', () => api.apply.status.get(11002), 'GET', '/api/apply/11002/status', ''],
    ['résumés', () => api.resumes.list(), 'GET', '/api/apply/resumes', ''],
    ['mark read', () => api.notifications.markRead(15001), 'POST', '/api/notifications/15001/read', ''],
    ['not interested', () => api.notifications.toggleNotInterested(15001), 'POST', '/api/notifications/15001/not-interested', ''],
    [
      'device token',
      () => api.devices.registerToken('tok', 'windows', 'Windows Desktop'),
      'POST',
      '/api/devices/tokens',
      '{"token":"tok","device_type":"windows","device_name":"Windows Desktop"}',
    ],
    [
      'feedback',
      () => api.feedback.report('Works well'),
      'POST',
      '/api/feedback/report',
      '{"text":"Works well","kind":"home","source":"windows","context":{"app_version":"1.6.19"}}',
    ],
    [
      'feedback with kind and context',
      () => api.feedback.report('Crash', 'bug', { screen: 'feed', app_version: 'old' }),
      'POST',
      '/api/feedback/report',
      '{"text":"Crash","kind":"bug","source":"windows","context":{"screen":"feed","app_version":"1.6.19"}}',
    ],
    ['survey status', () => api.surveys.getStatus(), 'GET', '/api/survey/status', ''],
    ['survey answer', () => api.surveys.submit('yes'), 'POST', '/api/survey/submit', '{"answer":"yes","feedback_text":null,"platform":"windows"}'],
    ['survey answer, empty text', () => api.surveys.submit('no', ''), 'POST', '/api/survey/submit', '{"answer":"no","feedback_text":null,"platform":"windows"}'],
    ['survey answer with text', () => api.surveys.submit('no', 'Too many'), 'POST', '/api/survey/submit', '{"answer":"no","feedback_text":"Too many","platform":"windows"}'],
    ['user', () => api.users.getCurrentUser(), 'GET', '/api/users/me', ''],
    ['automatic applying', () => api.users.setAutoApplyEnabled(true), 'POST', '/api/apply/autonomous/toggle', '{"enabled":true}'],
    ['all applications', () => api.velkor.getApplications(), 'GET', '/api/apply/applications', ''],
    ['applications page', () => api.velkor.getApplications(500, 50), 'GET', '/api/apply/applications?limit=500&offset=50', ''],
  ])('%s: %s %s', async (_case, call, method, url, body) => {
    await call().catch(() => {});
    const [request] = await standIn.requests('api', '/api/');
    expect([request.method, request.url, request.body]).toEqual([method, url, body]);
    const [{ clientConfig }] = native.callsOf('plugin:http|fetch') as { clientConfig: { headers: [string, string][] } }[];
    expect(clientConfig.headers.sort()).toEqual([
      ['authorization', `Bearer ${session.access_token}`],
      ['content-type', 'application/json'],
      ['x-client-version', 'windows/1.6.19'],
    ]);
  });

  it('yields what each caller reads', async () => {
    const feed = await api.jobs.getFeed(5);
    expect(feed.jobs).toHaveLength(5);
    expect(feed).toMatchObject({ hasMore: true, nextCursor: expect.any(String) });
    expect(Object.keys(feed.jobs[0])).toEqual([
      'id', 'title', 'company', 'location', 'salary', 'url', 'logo', 'isUnread', 'isNotInterested',
      'isApplied', 'isApplySupported', 'createdAt', 'notificationId', 'skills', 'skillCount',
    ]);
    expect((await api.jobs.getFeed(5, feed.nextCursor!)).jobs[0].id).not.toBe(feed.jobs[0].id);
    expect((await api.jobs.share(feed.jobs[0].id)).share_url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/jobs\//);
    expect((await api.resumes.list())[0]).toMatchObject({ id: expect.anything(), title: expect.any(String), is_default: expect.any(Boolean) });
    await expect(api.users.setAutoApplyEnabled(false)).resolves.toBe(false);
    await expect(api.users.setAutoApplyEnabled(true)).resolves.toBe(true);
    expect((await api.velkor.getApplications(10, 0)).applications).toHaveLength(10);
  });

  it.each([200, 201, 204])('yields an empty object for a %s answer with an empty body', async (status) => {
    await standIn.fault({ path: '/api/notifications/15001/read', status, body: '' });
    await expect(api.notifications.markRead(15001)).resolves.toEqual({});
  });
});

describe('failed answers', () => {
  it('gives the code and the detail of a JSON error body', async () => {
    const job = (await api.jobs.getFeed(100)).jobs.find((entry) => entry.isApplySupported && !entry.isApplied)!;
    await api.apply.submit(job.id);
    const error = await failure(api.apply.submit(job.id));
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: 'ApiError', message: 'API error: 409', status: 409, code: 'job_already_applied', detail: expect.any(String) });
  });

  it.each([
    ['an HTML body', '<html><body>Bad gateway</body></html>'],
    ['codes that are not texts', '{"code":7,"detail":{"why":"x"}}'],
  ])('gives no code and no detail for %s', async (_case, body) => {
    await standIn.fault({ path: '/api/survey/status', status: 500, body });
    const error = await failure(api.surveys.getStatus());
    expect(error).toMatchObject({ name: 'ApiError', message: 'API error: 500', status: 500, code: null, detail: null });
  });

  it('refreshes once after a 401 and retries with the new token', async () => {
    await standIn.fault({ path: '/api/users/me', status: 401 });
    await expect(api.users.getCurrentUser()).resolves.toMatchObject({ email: 'ann@example.test' });
    expect(refreshes).toBe(1);
    expect(clearSession).not.toHaveBeenCalled();
    const tokens = (await standIn.requests('api', '/api/users/me')).map((request) => request.headers.authorization);
    expect(tokens).toEqual([`Bearer ${session.access_token}`, `Bearer ${token}`]);
    expect(token).not.toBe(session.access_token);
  });

  it('signs the user out with "Session expired" after the second 401', async () => {
    await standIn.fault({ path: '/api/users/me', status: 401, count: 2 });
    await expect(api.users.getCurrentUser()).rejects.toThrow(/^Session expired$/);
    expect(refreshes).toBe(1);
    expect(clearSession).toHaveBeenCalledTimes(1);
    expect(await standIn.requests('api', '/api/users/me')).toHaveLength(2);
  });

  it('retries even when the refresh fails, and signs out at once without a refresher', async () => {
    refreshGate = Promise.reject(new Error('refresh refused'));
    refreshGate.catch(() => {});
    await standIn.fault({ path: '/api/users/me', status: 401 });
    await expect(api.users.getCurrentUser()).resolves.toMatchObject({ email: 'ann@example.test' });

    configure(false);
    await standIn.fault({ path: '/api/users/me', status: 401 });
    await expect(api.users.getCurrentUser()).rejects.toThrow(/^Session expired$/);
    expect(refreshes).toBe(1);
    expect(clearSession).toHaveBeenCalledTimes(1);
  });

  it('shares one refresh among five requests that meet a 401 at the same time', async () => {
    let open: () => void = () => {};
    refreshGate = new Promise((done) => (open = done));
    await standIn.fault({ path: '/api/users/me', status: 401, count: 5 });
    const answers = Promise.all(Array.from({ length: 5 }, () => api.users.getCurrentUser()));
    while (native.callsOf('plugin:http|fetch_send').length < 5) await new Promise((done) => setTimeout(done, 5));
    await new Promise((done) => setTimeout(done, 50));
    open();
    expect(await answers).toHaveLength(5);
    expect(refreshes).toBe(1);
    expect(clearSession).not.toHaveBeenCalled();
  });

  it('sends nothing without a token', async () => {
    token = null;
    await expect(api.users.getCurrentUser()).rejects.toThrow(/^Not authenticated$/);
    expect(native.calls).toEqual([]);
  });
});

it('sends nothing before it is configured', async () => {
  vi.resetModules();
  const fresh = await import('./index');
  await expect(fresh.api.users.getCurrentUser()).rejects.toThrow(/^API not configured: call configureApi\(\) first$/);
  expect(native.calls).toEqual([]);
});
