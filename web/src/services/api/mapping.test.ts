// A feed job as the feed shows it, and an application's salary text.
import { describe, expect, it } from 'vitest';
import { mapFeedJob } from './feed-job';
import { salaryDisplay } from './salary';
import type { FeedJob } from './types';

const job = (fields: Partial<FeedJob> = {}): FeedJob => ({
  id: 11001,
  title: 'Data Engineer',
  company: { name: 'Acme Analytics', logo_url: 'http://127.0.0.1:47803/logos/acme.png' },
  location_display: 'Berlin',
  url: 'http://127.0.0.1:47806/jobs/11001',
  display_at: '2025-01-02T10:00:00.000Z',
  created_at: '2025-01-01T10:00:00.000Z',
  notification_id: 15001,
  ...fields,
});

describe('mapFeedJob', () => {
  it.each([
    [{ salary_min: 120000, salary_max: 150000 }, 'USD 120k - 150k'],
    [{ salary_min: 95500 }, 'USD 95k+'],
    [{ salary_min: 95500, salary_max: 0 }, 'USD 95k+'],
    [{ salary_max: 150000 }, 'Salary not listed'],
    [{ salary_min: 0, salary_max: 150000 }, 'Salary not listed'],
    [{}, 'Salary not listed'],
    [{ salary_currency: 'EUR', salary_min: 80000, salary_max: 80000 }, 'EUR 80k - 80k'],
    [{ salary_currency: 'GBP', salary_min: 90000, salary_max: 70000 }, 'GBP 90k - 70k'],
    [{ salary_currency: '', salary_min: 80000 }, 'USD 80k+'],
    [{ salary_currency: null, salary_min: 80999 }, 'USD 80k+'],
  ])('salary of %o is %s', (fields, text) => {
    expect(mapFeedJob(job(fields)).salary).toBe(text);
  });

  it.each([
    [{ location_display: 'Berlin' }, 'Berlin'],
    [{ location_display: '', attributes: [{ type: 'seniority', display_value: 'Senior' }, { type: 'remote_type', display_value: 'Hybrid' }] }, 'Hybrid'],
    [{ location_display: '', attributes: [{ type: 'seniority', display_value: 'Senior' }] }, 'Remote'],
    [{ location_display: null, attributes: [{ type: 'remote_type', display_value: '' }] }, 'Remote'],
    [{ location_display: undefined, attributes: [] }, 'Remote'],
  ])('location of %o is %s', (fields, location) => {
    expect(mapFeedJob(job(fields)).location).toBe(location);
  });

  it('maps every field in order, with the defaults of absent ones', () => {
    expect(mapFeedJob(job({ matched_skills: [{ name: 'SQL' }, { name: 'Python' }], skill_count: 4, read_at: null, is_applied: true }))).toEqual({
      id: 11001,
      title: 'Data Engineer',
      company: 'Acme Analytics',
      location: 'Berlin',
      salary: 'Salary not listed',
      url: 'http://127.0.0.1:47806/jobs/11001',
      logo: 'http://127.0.0.1:47803/logos/acme.png',
      isUnread: true,
      isNotInterested: false,
      isApplied: true,
      isApplySupported: false,
      createdAt: new Date('2025-01-02T10:00:00.000Z'),
      notificationId: 15001,
      skills: ['SQL', 'Python'],
      skillCount: 4,
    });
    const bare = mapFeedJob(job({ company: { name: 'Bare', logo_url: null }, display_at: '', notification_id: null }));
    expect(bare).toMatchObject({ logo: '', isUnread: false, skills: [], skillCount: 0, notificationId: null });
    expect(bare.createdAt).toEqual(new Date('2025-01-01T10:00:00.000Z'));
  });

  it.each([
    ['without read_at', {}, false],
    ['with read_at null', { read_at: null }, true],
    ['with a read time', { read_at: '2025-01-03T00:00:00Z' }, false],
  ])('a job %s is unread: %s', (_case, fields, unread) => {
    expect(mapFeedJob(job(fields)).isUnread).toBe(unread);
  });
});

describe('salaryDisplay', () => {
  it.each([
    [{ salary_min: 80000, salary_max: 120000 }, 'USD 80k - 120k'],
    [{ salary_min: 80000, salary_max: 80000 }, 'USD 80k+'],
    [{ salary_min: 90000, salary_max: 70000 }, 'USD 90k+'],
    [{ salary_max: 90000 }, 'USD 90k'],
    [{ salary_min: 0, salary_max: 90500 }, 'USD 90k'],
    [{}, null],
    [{ salary_min: null, salary_max: null, salary_currency: 'EUR' }, null],
    [{ salary_currency: '', salary_min: 80000 }, ' 80k+'],
    [{ salary_currency: null, salary_min: 80000 }, 'USD 80k+'],
    [{ salary_currency: 'CHF', salary_min: 100000, salary_max: 130000 }, 'CHF 100k - 130k'],
  ])('%o gives %s', (application, text) => {
    expect(salaryDisplay(application)).toBe(text);
  });
});
