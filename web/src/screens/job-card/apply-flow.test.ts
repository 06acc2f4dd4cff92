// The apply flow against the stand-in service: submit, the five-second status
// poll and its end, "already applied" answers, failures, the late answer after
// a poll stopped, and the loads of résumés and applications.
import { act, renderHook } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../../native/testing/fake-native';
import { analytics } from '../../services/analytics';
import { api, ApiError, configureApi, type JobViewModel } from '../../services/api';
import { autoApplyStore } from '../../services/auto-apply-toggle';
import { installNativeOver, StandIn } from '../../testing/stand-in';
import { ApplyFlow, applyPollIntervalMs, useApplyFlow } from './apply-flow';

let standIn: StandIn;
let native: FakeNative;
let flow: ApplyFlow;
let users = 0;

beforeAll(async () => {
  standIn = await StandIn.start();
  await standIn.control('/settings', { subscription: { preset: 'beta' } });
}, 30_000);
afterAll(() => standIn.stop());
beforeEach(async () => {
  ({ native } = installNativeOver(standIn));
  // A user of their own per test: no apply of an earlier test is in the way.
  const session = await standIn.signIn(`applicant${++users}@example.test`);
  configureApi({ getIdToken: async () => session.access_token, clearSession: async () => {} });
  await standIn.control('/settings', { apply: { step_ms: 60_000, outcome: 'confirmed' } });
  await standIn.control('/faults', undefined, 'DELETE');
  await standIn.forgetRecords();
  vi.spyOn(analytics, 'trackEvent');
  vi.spyOn(analytics, 'reportException');
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  flow = new ApplyFlow();
});
afterEach(() => {
  flow.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
  native.uninstall();
});

async function feedJob(test: (job: JobViewModel) => boolean): Promise<JobViewModel> {
  const job = (await api.jobs.getFeed(50)).jobs.find(test);
  if (!job) throw new Error('the stand-in has no such posting');
  return job;
}
const applicable = () => feedJob((job) => job.isApplySupported && !job.isApplied);

const stateOf = (jobId: number) => flow.getSnapshot().applyStates.get(jobId);
const statusPath = (jobId: number) => `/api/apply/${jobId}/status`;
const statusQueries = async (jobId: number) => (await standIn.requests('api', statusPath(jobId))).length;
const answerStatus = (jobId: number, answer: object) =>
  standIn.fault({ path: statusPath(jobId), status: 200, body: JSON.stringify(answer), count: 1 });
const nextTick = () => vi.advanceTimersByTimeAsync(applyPollIntervalMs);
const settled = (jobId: number, status: object) => vi.waitFor(() => expect(stateOf(jobId)).toEqual(status));

describe('handleApply', () => {
  it('queues, submits the chosen résumé and polls every 5 s until a final status', async () => {
    const job = await applicable();
    await standIn.control('/settings', { apply: { step_ms: 0, outcome: 'confirmed' } });
    const done = flow.handleApply(job, 302);
    expect(stateOf(job.id)).toEqual({ status: 'queuing', step: null });
    expect(analytics.trackEvent).toHaveBeenCalledWith('Apply Tapped', {
      source: 'feed', job_id: job.id, company_name: job.company, job_title: job.title, resume_id: 302,
    });
    await done;
    expect(stateOf(job.id)).toEqual({ status: 'pending', step: null });
    expect((await standIn.requests('api', `/api/apply/${job.id}`))[0].body).toBe('{"resume_id":302}');

    await vi.advanceTimersByTimeAsync(applyPollIntervalMs - 1);
    expect(await statusQueries(job.id)).toBe(0);
    await answerStatus(job.id, { status: 'pending', step: 'filling_form' });
    await vi.advanceTimersByTimeAsync(1);
    await settled(job.id, { status: 'pending', step: 'filling_form' });

    // A failed query changes nothing; a status that is not final keeps the poll going.
    await standIn.fault({ path: statusPath(job.id), status: 500, count: 1 });
    await nextTick();
    await vi.waitFor(async () => expect(await statusQueries(job.id)).toBe(2));
    await answerStatus(job.id, { status: 'in_review', step: null });
    await nextTick();
    await settled(job.id, { status: 'in_review', step: null });
    expect(flow.isJobApplied(job)).toBe(false);

    await nextTick();
    await settled(job.id, { status: 'confirmed', step: null });
    expect(flow.isJobApplied(job)).toBe(true);
    await vi.advanceTimersByTimeAsync(3 * applyPollIntervalMs);
    expect(await statusQueries(job.id)).toBe(4);
    expect(analytics.reportException).not.toHaveBeenCalled();
  });

  it('submits without a body and without resume_id when no résumé is given', async () => {
    const job = await applicable();
    await flow.handleApply(job);
    expect((await standIn.requests('api', `/api/apply/${job.id}`))[0].body).toBe('');
    expect(vi.mocked(analytics.trackEvent).mock.calls[0][1]).toMatchObject({ resume_id: undefined });
  });

  it.each([
    ['made earlier', /^You applied to this job on /],
    ['still under way', /^An application to this job is already under way\.$/],
  ])('shows an application %s as applied with its note, final: no poll, even when the status address fails', async (kind, note) => {
    const job = kind === 'made earlier' ? await feedJob((candidate) => candidate.isApplySupported && candidate.isApplied) : await applicable();
    if (kind === 'still under way') {
      const earlier = new ApplyFlow();
      await earlier.handleApply(job);
      earlier.dispose();
    }
    await standIn.fault({ path: statusPath(job.id), status: 500, count: 5 });
    await flow.handleApply(job);
    expect(stateOf(job.id)).toEqual({ status: 'submitted', step: null });
    expect(flow.getSnapshot().applyNotes.get(job.id)).toMatch(note);
    expect(flow.isJobApplied(job)).toBe(true);
    expect(analytics.reportException).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(3 * applyPollIntervalMs);
    expect(await statusQueries(job.id)).toBe(0);
    expect(stateOf(job.id)).toEqual({ status: 'submitted', step: null });
  });

  it('ends in "failed" on any other failure, reported with the job, and polls nothing', async () => {
    const job = await feedJob((candidate) => !candidate.isApplySupported);
    await flow.handleApply(job);
    expect(stateOf(job.id)).toEqual({ status: 'failed', step: null });
    const [error, context] = vi.mocked(analytics.reportException).mock.calls[0];
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).code).toBe('apply_not_supported');
    expect(context).toEqual({ source: 'NotificationView.handleApply', job_id: job.id });
    await vi.advanceTimersByTimeAsync(2 * applyPollIntervalMs);
    expect(await statusQueries(job.id)).toBe(0);
  });
});

describe('the poll', () => {
  // Holds back the answer of the next status query until released.
  function holdNextStatusAnswer(jobId: number) {
    const open = native.answerOf('plugin:http|fetch')!;
    const send = native.answerOf('plugin:http|fetch_send')!;
    const read = native.answerOf('plugin:http|fetch_read_body')!;
    let heldRid: unknown = null;
    let release!: () => void;
    const gate = new Promise<void>((done) => (release = done));
    let bodyRead = false;
    native.answer('plugin:http|fetch', async (args) => {
      const rid = await open(args);
      if (heldRid === null && (args.clientConfig as { url: string }).url.endsWith(statusPath(jobId))) heldRid = rid;
      return rid;
    });
    native.answer('plugin:http|fetch_send', async (args) => {
      const answer = await send(args);
      if (args.rid === heldRid) await gate;
      return answer;
    });
    native.answer('plugin:http|fetch_read_body', async (args) => {
      const piece = (await read(args)) as { done: boolean };
      if (args.rid === heldRid && piece.done) bodyRead = true;
      return piece;
    });
    return {
      release: async () => {
        release();
        await vi.waitFor(() => expect(bodyRead).toBe(true));
        await new Promise((done) => setTimeout(done, 0));
      },
    };
  }

  it('ignores an answer that arrives after a final status stopped it', async () => {
    const job = await applicable();
    await flow.handleApply(job);
    const slow = holdNextStatusAnswer(job.id);
    await nextTick();
    await vi.waitFor(async () => expect(await statusQueries(job.id)).toBe(1));
    await answerStatus(job.id, { status: 'submitted', step: null });
    await nextTick();
    await settled(job.id, { status: 'submitted', step: null });

    const changes = vi.fn();
    flow.subscribe(changes);
    await slow.release();
    expect(changes).not.toHaveBeenCalled();
    expect(stateOf(job.id)).toEqual({ status: 'submitted', step: null });
  });

  it('ends with the view: no query after dispose, and a late submit answer changes nothing', async () => {
    const [first, second] = (await api.jobs.getFeed(50)).jobs.filter((job) => job.isApplySupported && !job.isApplied);
    await flow.handleApply(first);
    const submitting = flow.handleApply(second);
    flow.dispose();
    await submitting;
    expect(stateOf(second.id)).toEqual({ status: 'queuing', step: null });
    await vi.advanceTimersByTimeAsync(2 * applyPollIntervalMs);
    expect(await statusQueries(first.id)).toBe(0);
    expect(await statusQueries(second.id)).toBe(0);
  });
});

describe('useApplyFlow', () => {
  it('polls while the view is there (also under StrictMode) and stops when it goes', async () => {
    const job = await applicable();
    const { result, unmount } = renderHook(useApplyFlow, { wrapper: StrictMode });
    await act(() => result.current.handleApply(job));
    expect(result.current.applyStates.get(job.id)).toEqual({ status: 'pending', step: null });
    await answerStatus(job.id, { status: 'pending', step: 'submitting' });
    await act(() => nextTick());
    await vi.waitFor(() => expect(result.current.applyStates.get(job.id)).toEqual({ status: 'pending', step: 'submitting' }));
    unmount();
    await vi.advanceTimersByTimeAsync(2 * applyPollIntervalMs);
    expect(await statusQueries(job.id)).toBe(1);
  });
});

describe('isJobApplied', () => {
  it.each([
    [undefined, false, false],
    [undefined, true, true],
    ['submitted', false, true],
    ['confirmed', false, true],
    ['pending', true, false],
    ['failed', true, false],
    ['skipped', true, false],
  ])('apply state %s over the job\'s own %s: %s', async (status, isApplied, applied) => {
    const job = { id: 5, isApplied };
    if (status) {
      await standIn.fault({ path: '/api/apply/5', status: 202, count: 1 });
      await flow.handleApply({ ...job, company: 'Acme', title: 'Engineer' });
      await answerStatus(5, { status, step: null });
      await nextTick();
      await settled(5, { status, step: null });
    }
    expect(flow.isJobApplied(job)).toBe(applied);
  });
});

describe('loads', () => {
  it('replaces the résumés on success and keeps them on failure', async () => {
    await flow.loadResumes();
    const { resumes } = flow.getSnapshot();
    expect(resumes.map((resume) => resume.id)).toEqual([301, 302]);
    await standIn.fault({ path: '/api/apply/resumes', status: 500, count: 1 });
    await flow.loadResumes();
    expect(flow.getSnapshot().resumes).toBe(resumes);
  });

  it('keeps the first application of each job and takes the service\'s switch', async () => {
    const application = (id: number, job_id: number) => ({ id, job_id, status: 'submitted', pipeline_stage: 'applied', is_closed: false, is_ineligible: false });
    await standIn.fault({
      path: '/api/apply/applications',
      status: 200,
      body: JSON.stringify({ applications: [application(1, 70), application(2, 71), application(3, 70)], total: 3 }),
    });
    await standIn.fault({ path: '/api/users/me', status: 200, body: '{"auto_apply_enabled":true}', count: 1 });
    autoApplyStore.applyServerState(false);
    await flow.loadJobApplications();
    const byJob = flow.getSnapshot().applicationsByJob;
    expect([...byJob].map(([jobId, found]) => [jobId, found.id])).toEqual([[70, 1], [71, 2]]);
    expect(autoApplyStore.getSnapshot().enabled).toBe(true);

    await standIn.fault({ path: '/api/users/me', status: 200, body: '{}', count: 1 });
    await flow.loadJobApplications();
    expect(autoApplyStore.getSnapshot().enabled).toBe(false);
  });

  it.each(['/api/users/me', '/api/apply/applications'])('changes nothing when %s fails', async (path) => {
    await standIn.fault({ path, status: 500, count: 1 });
    autoApplyStore.applyServerState(true);
    await flow.loadJobApplications();
    expect(flow.getSnapshot().applicationsByJob.size).toBe(0);
    expect(autoApplyStore.getSnapshot().enabled).toBe(true);
  });
});
