import { describe, expect, it, vi } from 'vitest';
import type { Application, ApplicationsPage } from '../../services/api';
import { application } from './application-fixture';
import { PanelLoader, showable, type PanelData } from './panel-loader';

// A service holding `history` (newest first) that answers pages of it.
function service(history: Application[], total = history.length) {
  return {
    getCurrentUser: vi.fn(async () => ({ auto_apply_enabled: true as boolean | undefined })),
    getApplications: vi.fn(async (limit: number, offset: number): Promise<ApplicationsPage> => ({ applications: history.slice(offset, offset + limit), total })),
  };
}

function loaderOver(answers: ReturnType<typeof service>, start = Date.UTC(2026, 5, 1)) {
  const clock = { now: start };
  const applyServerState = vi.fn();
  const loader = new PanelLoader({ ...answers, applyServerState, now: () => clock.now });
  const seen: PanelData[] = [];
  loader.subscribe(() => seen.push(loader.getSnapshot()));
  return { loader, clock, applyServerState, seen, state: () => loader.getSnapshot() };
}

const newestFirst = (count: number, from = 1) => Array.from({ length: count }, (_, i) => application(from + count - 1 - i));
const ids = (apps: readonly Application[]) => apps.map((a) => a.id);

describe('paging', () => {
  it.each([
    ['fewer than one page', 30, [[50, 0]]],
    ['exactly one page', 50, [[50, 0]]],
    ['one more than a page', 51, [[50, 0], [500, 50]]],
    ['1,200 applications', 1200, [[50, 0], [500, 50], [500, 550], [500, 1050]]],
    ['a page boundary', 550, [[50, 0], [500, 50]]],
  ])('%s: asks 50, then 500 at a time from where it got to, and stops at the total', async (_name, count, requests) => {
    const answers = service(newestFirst(count));
    const { loader, state } = loaderOver(answers);
    await loader.load(true);
    expect(answers.getApplications.mock.calls).toEqual(requests);
    expect(state().applications).toHaveLength(count);
    expect(state().applicationsTotal).toBe(count);
  });

  it('shows the first page before asking for the next, and the list grows page by page', async () => {
    const answers = service(newestFirst(1100));
    const { loader, state } = loaderOver(answers);
    const shownWhenAsked: number[] = [];
    const answer = answers.getApplications.getMockImplementation()!;
    answers.getApplications.mockImplementation(async (limit, offset) => {
      shownWhenAsked.push(state().applications.length);
      return answer(limit, offset);
    });
    await loader.load(true);
    expect(shownWhenAsked).toEqual([0, 50, 550, 1050]);
    expect(state().applications).toHaveLength(1100);
  });

  it('stops at a page without applications, though fewer than the total arrived', async () => {
    const answers = service(newestFirst(60), 2000);
    const { loader, state } = loaderOver(answers);
    await loader.load(true);
    expect(answers.getApplications.mock.calls).toEqual([[50, 0], [500, 50], [500, 60]]);
    expect(state()).toMatchObject({ applicationsTotal: 2000, error: false, loading: false });
    expect(state().applications).toHaveLength(60);
  });

  it('drops entries seen before, also across pages, keeping the first of each id', async () => {
    const history = newestFirst(55);
    history[52] = application(history[3]!.id, { job_title: 'a later copy' });
    const answers = service(history);
    const { loader, state } = loaderOver(answers);
    await loader.load(true);
    expect(state().applications).toHaveLength(54);
    expect(state().applications.find((a) => a.id === history[3]!.id)!.job_title).toBe(`Job ${history[3]!.id}`);
  });

  it('replaces the list on each load instead of merging', async () => {
    const answers = service(newestFirst(5));
    const { loader, clock, state } = loaderOver(answers);
    await loader.load(true);
    answers.getApplications.mockImplementation(async () => ({ applications: [application(99)], total: 1 }));
    clock.now += 60_000;
    await loader.load(true);
    expect(ids(state().applications)).toEqual([99]);
  });
});

describe('order', () => {
  it('sorts newest first by submission, by creation where it was not submitted, equal times in their order', () => {
    const at = (minute: number) => new Date(Date.UTC(2026, 2, 1, 12, minute)).toISOString();
    const list = [
      application(1, { submitted_at: at(10) }),
      application(2, { submitted_at: null, created_at: at(30) }),
      application(3, { submitted_at: at(20), created_at: at(40) }),
      application(4, { submitted_at: at(20) }),
      application(5, { submitted_at: null, created_at: null }),
      application(6, { submitted_at: at(50) }),
    ];
    expect(ids(showable(list))).toEqual([6, 2, 3, 4, 1, 5]);
  });
});

describe('loads', () => {
  it('skips an unforced load within 30 s of the last completed one; a forced one always runs', async () => {
    const answers = service(newestFirst(3));
    const { loader, clock } = loaderOver(answers);
    await loader.load(false);
    clock.now += 29_999;
    await loader.load(false);
    expect(answers.getCurrentUser).toHaveBeenCalledTimes(1);
    await loader.load(true);
    expect(answers.getCurrentUser).toHaveBeenCalledTimes(2);
    clock.now += 30_000;
    await loader.load(false);
    expect(answers.getCurrentUser).toHaveBeenCalledTimes(3);
  });

  it.each([
    [true, true],
    [false, false],
    [undefined, false],
  ])('passes auto_apply_enabled %s to the switch as %s', async (field, enabled) => {
    const answers = service([]);
    answers.getCurrentUser.mockResolvedValue({ auto_apply_enabled: field });
    const { loader, applyServerState } = loaderOver(answers);
    await loader.load(true);
    expect(applyServerState.mock.calls).toEqual([[enabled]]);
  });

  it('sets the loading flag only until a load has completed', async () => {
    const answers = service(newestFirst(3));
    const { loader, clock, seen, state } = loaderOver(answers);
    expect(state().loading).toBe(true);
    await loader.load(true);
    expect(state().loading).toBe(false);
    seen.length = 0;
    clock.now += 60_000;
    await loader.load(true);
    expect(seen.some((s) => s.loading)).toBe(false);
  });

  it.each([
    ['the user record', (a: ReturnType<typeof service>) => a.getCurrentUser.mockRejectedValueOnce(new Error('down'))],
    ['the first page', (a: ReturnType<typeof service>) => a.getApplications.mockRejectedValueOnce(new Error('down'))],
    ['a later page', (a: ReturnType<typeof service>) => a.getApplications.mockResolvedValueOnce({ applications: newestFirst(50, 100), total: 80 }).mockRejectedValueOnce(new Error('down'))],
  ])('a failure of %s sets the error, keeps what was shown and the time of the last completed load', async (name, fail) => {
    const answers = service(newestFirst(5));
    const { loader, clock, state } = loaderOver(answers);
    await loader.load(true);
    const loadedAt = state().lastLoadedAt;
    clock.now += 60_000;
    fail(answers);
    await loader.load(true);
    expect(state()).toMatchObject({ error: true, loading: false, lastLoadedAt: loadedAt });
    expect(state().applications).toHaveLength(name === 'a later page' ? 50 : 5);
    // The next unforced load is not held back by the failed one.
    await loader.load(false);
    expect(state()).toMatchObject({ error: false, lastLoadedAt: clock.now });
  });

  it('a first load that fails clears the loading flag and leaves no time', async () => {
    const answers = service([]);
    answers.getApplications.mockRejectedValue(new Error('down'));
    const { loader, state } = loaderOver(answers);
    await loader.load(true);
    expect(state()).toMatchObject({ error: true, loading: false, lastLoadedAt: 0, applications: [], applicationsTotal: null });
  });

  it('after detach, a load under way stops at its next step and changes nothing', async () => {
    const answers = service(newestFirst(60));
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    answers.getApplications.mockImplementationOnce(async () => {
      await held;
      return { applications: newestFirst(50, 11), total: 60 };
    });
    const { loader, applyServerState, state } = loaderOver(answers);
    const load = loader.load(true);
    const before = state();
    loader.detach();
    release();
    await load;
    expect(state()).toBe(before);
    expect(applyServerState).not.toHaveBeenCalled();
    expect(answers.getApplications).toHaveBeenCalledTimes(1);
  });
});
