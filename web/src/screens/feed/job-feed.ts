// The main view's job feed: the first page and the pages after it, pushed
// postings merged in, the reload when the window comes back, opening a
// posting and the optimistic not-interested toggle. One feed lives as long as
// the main view.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { openInBrowser } from '../../native/shell';
import { reportException, trackEvent } from '../../services/analytics';
import { api } from '../../services/api';
import type { Feed } from '../../services/api/types';
import { mergeFeedPage, shownNotInterested, staleToggles, type FeedJob, type ToggleSet } from './merge-feed-page';

export const feedPageSize = 50;
export const loadMoreDistancePx = 200;
export const focusRefreshGapMs = 1_000;
export const feedLoadFailedText = 'Failed to load jobs';

// The first page asked for before the main view exists, so that it travels
// while the view renders; the feed's first load takes it over.
class FirstPageHeadStart {
  #pending: Promise<Feed> | null = null;

  // Settles once the request is on its way, or has failed before.
  start(): Promise<void> {
    return new Promise<void>((sent) => {
      const pending = (this.#pending ??= api.jobs.getFeed(feedPageSize, undefined, sent));
      pending.then(() => sent(), () => sent());
    });
  }

  take(): Promise<Feed> | null {
    const pending = this.#pending;
    this.drop();
    return pending;
  }

  drop(): void {
    this.#pending = null;
  }
}

export const firstPageHeadStart = new FirstPageHeadStart();

export interface FeedState {
  readonly jobs: readonly FeedJob[];
  readonly loading: boolean;
  readonly firstLoadDone: boolean;
  readonly error: string | null;
  readonly nextCursor: string | null;
  readonly hasMore: boolean;
  readonly loadingMore: boolean;
  readonly toggles: ToggleSet;
}

// What the feed needs from the view around it, read at the moment of use.
export interface FeedContext {
  isPaid(): boolean;
  glowFeedback(): void;
  loadResumes(): void;
}

export interface ScrollBox {
  scrollHeight: number;
  scrollTop: number;
  clientHeight: number;
}

export class JobFeed {
  #state: FeedState = {
    jobs: [],
    loading: true,
    firstLoadDone: false,
    error: null,
    nextCursor: null,
    hasMore: false,
    loadingMore: false,
    toggles: new Set(),
  };
  #listeners = new Set<() => void>();
  #context: FeedContext;
  #live = true;
  // Raised by every reload of the first page; a next page of an older list is dropped.
  #generation = 0;
  #firstPageLoad: Promise<void> | null = null;
  // Toggled jobs that a reload took out of the list, by notification id, as they were shown.
  #offList = new Map<number, FeedJob>();

  constructor(context: FeedContext) {
    this.#context = context;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  getSnapshot = (): FeedState => this.#state;

  // One first-page load at a time: a second ask joins the one that runs.
  loadFeed = (): Promise<void> => {
    this.#firstPageLoad ??= this.#loadFirstPage().finally(() => (this.#firstPageLoad = null));
    return this.#firstPageLoad;
  };

  loadMoreJobs = async (): Promise<void> => {
    const { hasMore, nextCursor, loadingMore } = this.#state;
    if (!hasMore || !nextCursor || loadingMore) return;
    const generation = this.#generation;
    const current = () => this.#live && generation === this.#generation;
    this.#change({ loadingMore: true });
    try {
      const page = await api.jobs.getFeed(feedPageSize, nextCursor);
      // A page of the list before a reload: its cursor means nothing now.
      if (!current()) return;
      const known = new Set(this.#state.jobs.map((job) => job.id));
      const added = page.jobs.filter((job) => !known.has(job.id));
      const jobs = added.length ? [...this.#state.jobs, ...added] : this.#state.jobs;
      this.#showList(jobs, this.#offListStale(page.jobs), { hasMore: page.hasMore, nextCursor: page.nextCursor });
    } catch {
      // the next scroll tries again
    }
    if (current()) this.#change({ loadingMore: false });
  };

  handleScroll = (box: ScrollBox): void => {
    if (box.scrollHeight - box.scrollTop - box.clientHeight < loadMoreDistancePx) void this.loadMoreJobs();
  };

  // A pushed posting: a fresh first page merged into the list as it is when it answers.
  refreshFromPush = async (): Promise<void> => {
    try {
      const page = await api.jobs.getFeed(feedPageSize);
      if (!this.#live) return;
      const { jobs, staleSetEntries } = mergeFeedPage(this.#state.jobs, this.#state.toggles, page.jobs);
      this.#showList(jobs, [...staleSetEntries, ...this.#offListStale(page.jobs)]);
    } catch {
      // the list stays
    }
  };

  openJob = async (job: FeedJob): Promise<void> => {
    const isPaid = this.#context.isPaid();
    trackEvent('Job Opened', { source: 'feed', job_id: job.id, company_name: job.company, is_paid: isPaid });
    if (job.isUnread && job.notificationId != null) {
      try {
        await api.notifications.markRead(job.notificationId);
        if (this.#live) this.#change({ jobs: this.#state.jobs.map((shown) => (shown.id === job.id ? { ...shown, isUnread: false } : shown)) });
      } catch {
        // stays unread
      }
    }
    // Paid users open a posting with the card's right-click instead.
    if (!isPaid) await openInBrowser(job.url);
  };

  toggleNotInterested = async (job: FeedJob): Promise<void> => {
    const notificationId = job.notificationId;
    if (notificationId == null) return;
    const action = shownNotInterested(job, this.#state.toggles) ? 'undo' : 'downvote';
    trackEvent('Job Downvoted', {
      source: 'feed',
      job_id: job.id,
      notification_id: notificationId,
      company_name: job.company,
      job_title: job.title,
      action,
    });
    if (action === 'downvote') this.#context.glowFeedback();
    this.#flipToggle(notificationId);
    try {
      await api.notifications.toggleNotInterested(notificationId);
    } catch (failure) {
      reportException(failure, { source: 'NotificationView.toggleNotInterested', notification_id: notificationId, job_id: job.id });
      if (this.#live) this.#flipToggle(notificationId);
    }
  };

  // The view is there (again): answers count from now on.
  attach(): void {
    this.#live = true;
  }

  // The view has gone: later answers change nothing.
  dispose(): void {
    this.#live = false;
  }

  async #loadFirstPage(): Promise<void> {
    this.#change({ loading: !this.#state.firstLoadDone, error: null });
    try {
      const page = await (firstPageHeadStart.take() ?? api.jobs.getFeed(feedPageSize));
      if (!this.#live) return;
      const stale = [...staleToggles(this.#state.jobs, this.#state.toggles, page.jobs), ...this.#offListStale(page.jobs)];
      this.#generation += 1;
      this.#showList(page.jobs, stale, { hasMore: page.hasMore, nextCursor: page.nextCursor, loadingMore: false });
      this.#context.loadResumes();
    } catch {
      if (!this.#live) return;
      this.#change({ error: feedLoadFailedText });
    }
    this.#change({ firstLoadDone: true, loading: false });
  }

  // Toggles that jobs no longer in the list carry, confirmed by fresh jobs.
  #offListStale(fresh: readonly FeedJob[]): number[] {
    return staleToggles([...this.#offList.values()], this.#state.toggles, fresh);
  }

  // The list becomes `jobs`; a toggled job that leaves it is kept as it was
  // shown, so that a later page bringing it back can confirm the toggle.
  #showList(jobs: readonly FeedJob[], stale: readonly number[], changes: Partial<FeedState> = {}): void {
    const toggles = without(this.#state.toggles, stale);
    const offList = new Map<number, FeedJob>();
    for (const notificationId of toggles) {
      if (jobs.some((job) => job.notificationId === notificationId)) continue;
      const left = this.#state.jobs.find((job) => job.notificationId === notificationId) ?? this.#offList.get(notificationId);
      if (left) offList.set(notificationId, left);
    }
    this.#offList = offList;
    this.#change({ ...changes, jobs, toggles });
  }

  #flipToggle(notificationId: number): void {
    const toggles = new Set(this.#state.toggles);
    if (!toggles.delete(notificationId)) toggles.add(notificationId);
    this.#change({ toggles });
  }

  #change(changes: Partial<FeedState>): void {
    this.#state = { ...this.#state, ...changes };
    for (const listener of [...this.#listeners]) listener();
  }
}

function without(toggles: ToggleSet, stale: readonly number[]): ToggleSet {
  if (!stale.length) return toggles;
  const kept = new Set(toggles);
  for (const notificationId of stale) kept.delete(notificationId);
  return kept;
}

// The window's focus and the page becoming visible lead to one reload: only
// while the page is visible, at least a second after the previous start (the
// install counts as one) and never while the previous reload still runs.
export function installFocusRefresh(reload: () => Promise<void>, now: () => number = Date.now): () => void {
  let lastStart = now();
  let running = false;
  const handler = () => {
    if (document.visibilityState !== 'visible' || running || now() - lastStart < focusRefreshGapMs) return;
    lastStart = now();
    running = true;
    void reload().finally(() => (running = false));
  };
  window.addEventListener('focus', handler);
  document.addEventListener('visibilitychange', handler);
  return () => {
    window.removeEventListener('focus', handler);
    document.removeEventListener('visibilitychange', handler);
  };
}

export type UseJobFeed = FeedState & Pick<JobFeed, 'loadFeed' | 'loadMoreJobs' | 'handleScroll' | 'refreshFromPush' | 'openJob' | 'toggleNotInterested'>;

// The main view's feed; `context` may change between renderings, the feed reads the latest.
export function useJobFeed(context: FeedContext): UseJobFeed {
  const latest = useRef(context);
  latest.current = context;
  const [feed] = useState(() => {
    const made = new JobFeed({
      isPaid: () => latest.current.isPaid(),
      glowFeedback: () => latest.current.glowFeedback(),
      loadResumes: () => latest.current.loadResumes(),
    });
    // Asked for as the view is made, so the answer travels while it renders, not after.
    void made.loadFeed();
    return made;
  });
  useEffect(() => {
    feed.attach();
    return () => feed.dispose();
  }, [feed]);
  const state = useSyncExternalStore(feed.subscribe, feed.getSnapshot);
  const { loadFeed, loadMoreJobs, handleScroll, refreshFromPush, openJob, toggleNotInterested } = feed;
  return { ...state, loadFeed, loadMoreJobs, handleScroll, refreshFromPush, openJob, toggleNotInterested };
}
