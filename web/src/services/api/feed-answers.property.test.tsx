// Feed pages as the service (or anyone in its place) may send them: reading a
// page never throws past the reader, the cards it gives render without markup
// from the answer, and opening a card hands only web addresses to the desktop.
import { cleanup, fireEvent, render } from '@testing-library/react';
import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../../native/testing/fake-native';
import { JobCard } from '../../screens/job-card';
import { answerRecord, anyValue, expectNoMarkup, expectWebAddressesOnly, field, hostileText, settle } from '../../testing/hostile-answers';
import { relativeTime } from '../../ui';
import { apiRequest } from './client';
import { api } from './endpoints';

vi.mock('./client', async (original) => ({ ...(await original<typeof import('./client')>()), apiRequest: vi.fn() }));
vi.mock('../analytics', () => ({ trackEvent: vi.fn(), reportException: vi.fn(), analytics: { trackEvent: vi.fn(), reportException: vi.fn() } }));

const feedJob = answerRecord({
  id: field(fc.integer({ min: 1 }), 12),
  title: field(hostileText, 12),
  company: answerRecord({ name: field(hostileText, 12), logo_url: field(fc.option(hostileText)) }, ['name']),
  location_display: field(fc.option(hostileText)),
  attributes: field(fc.array(answerRecord({ type: field(fc.constantFrom('remote_type', 'seniority')), display_value: field(fc.option(hostileText)) }))),
  salary_min: field(fc.option(fc.integer({ min: 0, max: 10_000_000 }))),
  salary_max: field(fc.option(fc.integer({ min: 0, max: 10_000_000 }))),
  salary_currency: field(fc.option(hostileText)),
  url: field(fc.oneof(fc.webUrl(), hostileText), 12),
  read_at: field(fc.option(fc.date({ noInvalidDate: true }).map((date) => date.toISOString()))),
  is_not_interested: field(fc.boolean()),
  is_applied: field(fc.boolean()),
  is_apply_supported: field(fc.boolean()),
  display_at: field(fc.option(hostileText)),
  created_at: field(fc.option(fc.date({ noInvalidDate: true }).map((date) => date.toISOString()))),
  notification_id: field(fc.option(fc.integer())),
  matched_skills: field(fc.array(answerRecord({ name: field(hostileText) }))),
  skill_count: field(fc.nat()),
}, ['id', 'title', 'company', 'url']);

const feedPage = fc.oneof(
  { weight: 4, arbitrary: answerRecord({ jobs: field(fc.array(feedJob, { maxLength: 5 }), 12), has_more: field(fc.boolean()), next_cursor: field(fc.option(hostileText)) }, ['jobs']) },
  { weight: 1, arbitrary: anyValue },
);

let native: FakeNative;

beforeEach(() => {
  native = installFakeNative().answer('plugin:shell|open', null);
});
afterEach(() => {
  native.uninstall();
  vi.mocked(apiRequest).mockReset();
});

describe('a feed page from the service', () => {
  it('is read or refused, renders as text, and opens web addresses only', async () => {
    await fc.assert(
      fc.asyncProperty(feedPage, async (page) => {
        vi.mocked(apiRequest).mockResolvedValue(page);
        let feed;
        try {
          feed = await api.jobs.getFeed(50);
        } catch {
          return; // refused: the feed shows its load failure
        }
        expect(typeof feed.hasMore).toBe('boolean');
        for (const job of feed.jobs) {
          const { container } = render(
            <JobCard
              job={job}
              onClick={() => {}}
              timeAgo={relativeTime(job.createdAt)}
              isNotInterested={job.isNotInterested}
              onNotInterested={() => {}}
              isApplied={job.isApplied}
              onApply={() => {}}
              resumes={[]}
              isBeta={false}
            />,
          );
          expectNoMarkup(container);
          fireEvent.contextMenu(container.firstElementChild!);
          await settle();
          cleanup();
        }
        expectWebAddressesOnly(native);
      }),
      { numRuns: 300 },
    );
  });
});
