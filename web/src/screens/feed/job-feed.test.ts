// The feed against the stand-in service: paging to the end, reloads that reset
// it, pushed postings merged, the not-interested toggle undone on failure,
// opening a posting, and the focus refresh's throttle.
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { FakeNative } from '../../native/testing/fake-native';
import { analytics } from '../../services/analytics';
import type { StandIn } from '../../testing/stand-in';
import { useStandInPerSuite } from '../../testing/stand-in-suite';
import { feedLoadFailedText, firstPageHeadStart, installFocusRefresh, JobFeed, type FeedContext } from './job-feed';
import { shownNotInterested } from './merge-feed-page';

let context: { [K in keyof FeedContext]: Mock<FeedContext[K]> };
let feed: JobFeed;

const suite = useStandInPerSuite('feed');
let standIn: StandIn;
let native: FakeNative;

beforeEach(async () => {
  ({ standIn, native } = suite);
  native.answer('plugin:shell|open', null);
  context = { isPaid: vi.fn(() => false), glowFeedback: vi.fn(() => {}), loadResumes: vi.fn(() => {}) };
  feed = new JobFeed(context);
  vi.spyOn(analytics, 'trackEvent');
  vi.spyOn(analytics, 'reportException');
});
afterEach(() => {
  feed.dispose();
  vi.restoreAllMocks();
});

const state = () => feed.getSnapshot();
const feedRequests = async () => (await standIn.requests('api', '/api/jobs/feed')).length;
const nearEnd = { scrollHeight: 1000, scrollTop: 601, clientHeight: 200 }; // 199 px left
const farFromEnd = { scrollHeight: 1000, scrollTop: 600, clientHeight: 200 }; // 200 px left

describe('loading and paging', () => {
  it('shows the skeleton only until the first load, then pages 50 at a time to the end', async () => {
    expect(state().loading).toBe(true);
    await feed.loadFeed();
    expect(state()).toMatchObject({ loading: false, firstLoadDone: true, error: null, hasMore: true });
    expect(state().jobs).toHaveLength(50);
    expect(context.loadResumes).toHaveBeenCalledTimes(1);

    feed.handleScroll(farFromEnd);
    expect(state().loadingMore).toBe(false);
    feed.handleScroll(nearEnd);
    feed.handleScroll(nearEnd); // a page already on its way: nothing more
    expect(state().loadingMore).toBe(true);
    await vi.waitFor(() => expect(state().loadingMore).toBe(false));
    expect(state().jobs).toHaveLength(100);
    expect(new Set(state().jobs.map((job) => job.id)).size).toBe(100);

    await feed.loadMoreJobs();
    expect(state()).toMatchObject({ hasMore: false, nextCursor: null });
    expect(state().jobs).toHaveLength(120);

    const before = await feedRequests();
    feed.handleScroll(nearEnd);
    expect(state().loadingMore).toBe(false);
    expect(await feedRequests()).toBe(before);
    expect(before).toBe(3);
  });

  it('starts paging anew on every reload, which keeps the list on screen', async () => {
    await feed.loadFeed();
    await feed.loadMoreJobs();
    const reload = feed.loadFeed();
    expect(state()).toMatchObject({ loading: false });
    expect(state().jobs).toHaveLength(100);
    await reload;
    expect(state().jobs).toHaveLength(50);
    expect(state().hasMore).toBe(true);
  });

  it('shows the failure until a reload succeeds; pushes update the hidden list, failed pages are retried on the next scroll', async () => {
    await standIn.fault({ path: '/api/jobs/feed', status: 500 });
    await feed.loadFeed();
    expect(state()).toMatchObject({ loading: false, firstLoadDone: true, error: feedLoadFailedText });

    await standIn.control('/push', { title: 'Pushed while failing' });
    await feed.refreshFromPush();
    expect(state().error).toBe(feedLoadFailedText);
    expect(state().jobs[0]!.title).toBe('Pushed while failing');

    await feed.loadFeed();
    expect(state().error).toBeNull();
    await standIn.fault({ path: '/api/jobs/feed', status: 500 });
    await feed.loadMoreJobs();
    expect(state()).toMatchObject({ loadingMore: false, hasMore: true });
    expect(state().jobs).toHaveLength(50);
    await feed.loadMoreJobs();
    expect(state().jobs).toHaveLength(100);
  });

  it('drops a next page that answers after a reload, and pages the new list from its start', async () => {
    await feed.loadFeed();
    const secondPageCursor = state().nextCursor;
    await standIn.fault({ path: '/api/jobs/feed', delay_ms: 400 });
    const latePage = feed.loadMoreJobs();
    await vi.waitFor(async () => expect(await feedRequests()).toBe(2));
    await feed.loadFeed();
    await latePage;
    expect(state()).toMatchObject({ nextCursor: secondPageCursor, loadingMore: false });
    expect(state().jobs).toHaveLength(50);
    await feed.loadMoreJobs();
    const reference = new JobFeed(context);
    await reference.loadFeed();
    await reference.loadMoreJobs();
    expect(state().jobs.map((job) => job.id)).toEqual(reference.getSnapshot().jobs.map((job) => job.id));
    reference.dispose();
  });

  it('asks for the first page once while it loads, however often a reload is asked for', async () => {
    await standIn.fault({ path: '/api/jobs/feed', delay_ms: 300 });
    let clock = 0;
    const stop = installFocusRefresh(feed.loadFeed, () => clock);
    const first = feed.loadFeed();
    clock = 5_000;
    window.dispatchEvent(new Event('focus'));
    await first;
    stop();
    expect(await feedRequests()).toBe(1);
    expect(state().jobs).toHaveLength(50);
  });

  it('takes over the first page asked for ahead of it, once: the next reload asks anew', async () => {
    await standIn.fault({ path: '/api/jobs/feed', delay_ms: 300 });
    void firstPageHeadStart.start();
    await feed.loadFeed();
    expect(await feedRequests()).toBe(1);
    expect(state().jobs).toHaveLength(50);
    await feed.loadFeed();
    expect(await feedRequests()).toBe(2);

    // One dropped before a first load is not taken: that load asks anew.
    await firstPageHeadStart.start();
    firstPageHeadStart.drop();
    await feed.loadFeed();
    expect(await feedRequests()).toBe(4);
  });

  it('moves the cursor even when a page brings only known jobs', async () => {
    await feed.loadFeed();
    const firstCursor = state().nextCursor;
    // Two pushes shift the pages by two: the next page's first two are known.
    await standIn.control('/push', {});
    await standIn.control('/push', {});
    await feed.refreshFromPush();
    const shown = state().jobs;
    await feed.loadMoreJobs();
    expect(state().nextCursor).not.toBe(firstCursor);
    expect(state().jobs.slice(0, shown.length)).toEqual(shown);
    expect(new Set(state().jobs.map((job) => job.id)).size).toBe(state().jobs.length);
  });
});

describe('pushed postings', () => {
  it('merges a fresh first page on top without touching the paging', async () => {
    await feed.loadFeed();
    await feed.loadMoreJobs();
    const { nextCursor, hasMore } = state();
    const pushed = await standIn.control<{ job_id: number }>('/push', { title: 'Fresh posting' });
    await feed.refreshFromPush();
    expect(state().jobs[0]).toMatchObject({ id: pushed.job_id, title: 'Fresh posting', isUnread: true });
    expect(state().jobs).toHaveLength(101);
    expect(state()).toMatchObject({ nextCursor, hasMore });
  });

  it('ignores a failed refresh', async () => {
    await feed.loadFeed();
    const shown = state().jobs;
    await standIn.fault({ path: '/api/jobs/feed', status: 503 });
    await feed.refreshFromPush();
    expect(state().jobs).toBe(shown);
  });
});

describe('not interested', () => {
  it('shows the change at once, and a reload after the service took it keeps it shown', async () => {
    await feed.loadFeed();
    const job = state().jobs[3]!;
    const request = feed.toggleNotInterested(job);
    expect(shownNotInterested(job, state().toggles)).toBe(true);
    expect(context.glowFeedback).toHaveBeenCalledTimes(1);
    await request;
    expect(analytics.trackEvent).toHaveBeenCalledWith('Job Downvoted', expect.objectContaining({ job_id: job.id, notification_id: job.notificationId, action: 'downvote' }));

    await feed.loadFeed();
    expect(state().toggles.size).toBe(0);
    const fresh = state().jobs.find((shown) => shown.id === job.id)!;
    expect(fresh.isNotInterested).toBe(true);

    await feed.toggleNotInterested(fresh);
    expect(context.glowFeedback).toHaveBeenCalledTimes(1);
    expect(analytics.trackEvent).toHaveBeenLastCalledWith('Job Downvoted', expect.objectContaining({ action: 'undo' }));
    expect(shownNotInterested(fresh, state().toggles)).toBe(false);
  });

  it('keeps the mark of a job beyond the first page right when a reload and the next page bring it back', async () => {
    await feed.loadFeed();
    await feed.loadMoreJobs();
    const job = state().jobs[60]!;
    await feed.toggleNotInterested(job);
    await feed.loadFeed();
    expect(state().jobs.some((shown) => shown.id === job.id)).toBe(false);
    await feed.loadMoreJobs();
    const back = state().jobs.find((shown) => shown.id === job.id)!;
    expect(back.isNotInterested).toBe(true);
    expect(shownNotInterested(back, state().toggles)).toBe(true);
    expect(state().toggles.size).toBe(0);
  });

  it('undoes the change and reports it when the service fails', async () => {
    await feed.loadFeed();
    const job = state().jobs[0]!;
    await standIn.fault({ path: `/api/notifications/${job.notificationId}/not-interested`, status: 500 });
    const request = feed.toggleNotInterested(job);
    expect(shownNotInterested(job, state().toggles)).toBe(true);
    await request;
    expect(shownNotInterested(job, state().toggles)).toBe(false);
    expect(analytics.reportException).toHaveBeenCalledWith(expect.anything(), {
      source: 'NotificationView.toggleNotInterested',
      notification_id: job.notificationId,
      job_id: job.id,
    });
  });

  it('leaves a job without a notification id alone', async () => {
    await feed.toggleNotInterested({ ...(await firstJob()), notificationId: null });
    expect(state().toggles.size).toBe(0);
    expect(analytics.trackEvent).not.toHaveBeenCalledWith('Job Downvoted', expect.anything());
    expect(context.glowFeedback).not.toHaveBeenCalled();
    expect(await standIn.requests('api', '/api/notifications/')).toHaveLength(0);
  });
});

async function firstJob() {
  await feed.loadFeed();
  return state().jobs[0]!;
}

describe('opening a posting', () => {
  it('marks it read and only then opens the browser for a user who is not paid', async () => {
    const job = await firstJob();
    let readWhenOpened: number | undefined;
    native.answer('plugin:shell|open', async () => {
      readWhenOpened = (await standIn.requests('api', `/api/notifications/${job.notificationId}/read`)).length;
    });
    await feed.openJob(job);
    expect(analytics.trackEvent).toHaveBeenCalledWith('Job Opened', { source: 'feed', job_id: job.id, company_name: job.company, is_paid: false });
    expect(readWhenOpened).toBe(1);
    expect(native.callsOf('plugin:shell|open')).toEqual([{ path: job.url }]);
    expect(state().jobs[0]!.isUnread).toBe(false);
  });

  it('opens nothing for a paid user', async () => {
    context.isPaid.mockReturnValue(true);
    const job = await firstJob();
    await feed.openJob(job);
    expect(analytics.trackEvent).toHaveBeenCalledWith('Job Opened', expect.objectContaining({ is_paid: true }));
    expect(await standIn.requests('api', `/api/notifications/${job.notificationId}/read`)).toHaveLength(1);
    expect(native.callsOf('plugin:shell|open')).toEqual([]);
  });

  it('still opens the browser when marking read fails, and the job stays unread', async () => {
    const job = await firstJob();
    await standIn.fault({ path: `/api/notifications/${job.notificationId}/read`, status: 500 });
    await feed.openJob(job);
    expect(state().jobs[0]!.isUnread).toBe(true);
    expect(native.callsOf('plugin:shell|open')).toHaveLength(1);
  });

  it('asks nothing of the service for a read job', async () => {
    const job = { ...(await firstJob()), isUnread: false };
    await feed.openJob(job);
    expect(await standIn.requests('api', '/api/notifications/')).toHaveLength(0);
    expect(native.callsOf('plugin:shell|open')).toHaveLength(1);
  });
});

describe('focus refresh', () => {
  let clock: number;
  let finish: () => void;
  let reload: Mock<() => Promise<void>>;
  let stop: () => void;
  const focus = () => window.dispatchEvent(new Event('focus'));
  const becomeVisible = () => document.dispatchEvent(new Event('visibilitychange'));

  beforeEach(() => {
    clock = 0;
    reload = vi.fn((): Promise<void> => new Promise<void>((done) => (finish = done)));
    stop = installFocusRefresh(reload, () => clock);
  });
  afterEach(() => stop());

  it('waits a second after the view starts and after each reload start', async () => {
    clock = 999;
    focus();
    expect(reload).not.toHaveBeenCalled();
    clock = 1000;
    focus();
    becomeVisible(); // the same coming back
    expect(reload).toHaveBeenCalledTimes(1);
    finish();
    await Promise.resolve();
    clock = 1500;
    focus();
    expect(reload).toHaveBeenCalledTimes(1);
    clock = 2000;
    becomeVisible();
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it('never starts while the previous reload runs, nor while the page is hidden', async () => {
    clock = 1000;
    focus();
    clock = 5000;
    focus();
    expect(reload).toHaveBeenCalledTimes(1);
    finish();
    await vi.waitFor(() => {
      focus();
      expect(reload).toHaveBeenCalledTimes(2);
    });
    finish();
    await Promise.resolve();
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    clock = 9000;
    becomeVisible();
    focus();
    expect(reload).toHaveBeenCalledTimes(2);
    visibility.mockRestore();
  });

  it('listens no more once removed', () => {
    stop();
    clock = 5000;
    focus();
    expect(reload).not.toHaveBeenCalled();
  });
});
