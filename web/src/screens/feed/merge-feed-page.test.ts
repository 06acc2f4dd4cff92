// Folding a fresh first page into the shown list, and the toggles it settles.
import { describe, expect, it } from 'vitest';
import { mergeFeedPage, shownNotInterested, type FeedJob } from './merge-feed-page';

function job(id: number, changes: Partial<FeedJob> = {}): FeedJob {
  return {
    id,
    title: `Job ${id}`,
    company: 'acme',
    location: '',
    salary: null,
    url: `https://jobs.example.test/${id}`,
    logo: '',
    isUnread: true,
    isNotInterested: false,
    isApplied: false,
    isApplySupported: true,
    createdAt: new Date(0),
    notificationId: id + 1000,
    skills: [],
    skillCount: 0,
    ...changes,
  } as FeedJob;
}

const ids = (jobs: readonly FeedJob[]) => jobs.map((shown) => shown.id);

describe('mergeFeedPage', () => {
  it('puts new jobs on top in page order, updates the shared ones and keeps the rest in place', () => {
    const shownB = job(2, { title: 'kept title' });
    const { jobs, staleSetEntries } = mergeFeedPage([shownB, job(3)], new Set(), [job(1), job(0), job(2, { title: 'fresh title' })]);
    expect(ids(jobs)).toEqual([1, 0, 2, 3]);
    expect(jobs[2]!.title).toBe('kept title');
    expect(staleSetEntries).toEqual([]);
  });

  it('yields the updated list alone when nothing is new', () => {
    expect(ids(mergeFeedPage([job(2), job(3)], new Set(), [job(3)]).jobs)).toEqual([2, 3]);
  });

  it.each([
    ['read stays read', false, true, false],
    ['unread becomes read', true, false, false],
    ['unread stays unread', true, true, true],
  ])('%s', (_, shownUnread, freshUnread, merged) => {
    const { jobs } = mergeFeedPage([job(2, { isUnread: shownUnread })], new Set(), [job(2, { isUnread: freshUnread })]);
    expect(jobs[0]!.isUnread).toBe(merged);
  });

  it('drops a toggle the fresh page carries, so the job shows the service state', () => {
    const toggles = new Set([1002]);
    const shown = [job(2)];
    expect(shownNotInterested(shown[0]!, toggles)).toBe(true);
    const { jobs, staleSetEntries } = mergeFeedPage(shown, toggles, [job(2, { isNotInterested: true })]);
    expect(staleSetEntries).toEqual([1002]);
    expect(shownNotInterested(jobs[0]!, new Set())).toBe(true);
  });

  it.each([
    ['its job is not shown', [job(3)], [job(2, { isNotInterested: true })]],
    ['the page lacks its job', [job(2)], [job(3, { isNotInterested: true })]],
    ['the service has not taken it yet', [job(2)], [job(2)]],
  ])('keeps a toggle while %s', (_, shown, fresh) => {
    expect(mergeFeedPage(shown, new Set([1002]), fresh).staleSetEntries).toEqual([]);
  });
});

describe('shownNotInterested', () => {
  it('inverts only a job whose notification id is toggled', () => {
    expect(shownNotInterested(job(2, { isNotInterested: true }), new Set([1002]))).toBe(false);
    expect(shownNotInterested(job(2), new Set([1003]))).toBe(false);
    expect(shownNotInterested(job(2, { notificationId: null }), new Set([1002]))).toBe(false);
  });
});
