import { describe, expect, it } from 'vitest';
import { applicationBucket, applicationStatusPill, bucketCounts, countFormatter, statusColors as c } from './buckets';

type Fields = Parameters<typeof applicationBucket>[0];
const outcome = (fields: Partial<Fields>): Fields => ({ status: 'submitted', pipeline_stage: null, is_closed: false, is_ineligible: false, error: null, ...fields });

describe('applicationBucket', () => {
  it.each([
    ['expired wins over everything', { status: 'expired', pipeline_stage: 'offer', is_closed: true, is_ineligible: true }, 'expired'],
    ['not eligible wins over a failure', { status: 'failed', is_ineligible: true, pipeline_stage: 'offer' }, 'ineligible'],
    ['failed', { status: 'failed', pipeline_stage: 'offer' }, 'failed'],
    ['timeout', { status: 'timeout', is_closed: true }, 'failed'],
    ['closed wins over the stage', { is_closed: true, pipeline_stage: 'offer' }, 'rejected'],
    ['rejected stage', { pipeline_stage: 'rejected' }, 'rejected'],
    ['offer', { pipeline_stage: 'offer' }, 'offer'],
    ['interviewing', { pipeline_stage: 'interviewing' }, 'interview'],
    ['screen', { pipeline_stage: 'screen' }, 'screen'],
    ['applied stage', { pipeline_stage: 'applied' }, 'applied'],
    ['skipped', { status: 'skipped' }, 'applied'],
    ['bot_blocked', { status: 'bot_blocked' }, 'applied'],
    ['pending', { status: 'pending' }, 'applied'],
    ['a status nobody named', { status: 'warming_up' }, 'applied'],
    ['a truthy is_ineligible that is not true', { status: 'submitted', is_ineligible: 1 as unknown as boolean }, 'applied'],
  ])('%s', (_name, fields, bucket) => {
    expect(applicationBucket(outcome(fields))).toBe(bucket);
  });
});

type PillCase = [string, Partial<Fields>, [label: string, bg: string, fg: string, dot: string, title: string]];

describe('applicationStatusPill', () => {
  it.each<PillCase>([
    ['offer, even when expired', { status: 'expired', pipeline_stage: 'offer' }, ['OFFER', c.statusApplyingBg, c.offerText, c.offerText, 'Offer']],
    ['interviewing', { pipeline_stage: 'interviewing', is_closed: true }, ['INTERVIEW', c.statusApplyingBg, c.interviewText, c.interviewText, 'Interviewing']],
    ['screen', { pipeline_stage: 'screen' }, ['SCREEN', c.statusApplyingBg, c.interviewText, c.interviewText, 'Recruiter screen']],
    ['closed by any true value', { is_closed: 'yes' as unknown as boolean, status: 'failed' }, ['REJECTED', c.destructiveLightRed, c.destructiveRed, c.destructiveRed, 'Rejected']],
    ['rejected stage', { pipeline_stage: 'rejected' }, ['REJECTED', c.destructiveLightRed, c.destructiveRed, c.destructiveRed, 'Rejected']],
    ['not eligible with its reason', { is_ineligible: true, status: 'skipped', error: 'Needs a visa.' }, ['NOT ELIGIBLE', c.mutedBackground, c.mutedText, c.mutedText, 'Needs a visa.']],
    ['not eligible without one', { is_ineligible: true }, ['NOT ELIGIBLE', c.mutedBackground, c.mutedText, c.mutedText, 'Not eligible']],
    ['not eligible but expired', { is_ineligible: true, status: 'expired' }, ['EXPIRED', c.mutedBackground, c.mutedText, c.mutedText, 'No longer available']],
    ['failed with its reason', { status: 'failed', error: 'Captcha.' }, ['FAILED', c.mutedBackground, c.mutedText, c.mutedText, 'Captcha.']],
    ['timeout without one', { status: 'timeout' }, ['FAILED', c.mutedBackground, c.mutedText, c.mutedText, 'Submission failed']],
    ['bot_blocked', { status: 'bot_blocked', error: 'Blocked.' }, ['BLOCKED', c.warningBackground, c.warningText, c.warningDot, 'Bot-blocked']],
    ['skipped with its reason', { status: 'skipped', error: 'Cover letter.' }, ['SKIPPED', c.mutedBackground, c.mutedText, c.mutedText, 'Cover letter.']],
    ['skipped without one', { status: 'skipped' }, ['SKIPPED', c.mutedBackground, c.mutedText, c.mutedText, 'Skipped']],
    ...['submitted', 'confirmed', 'applied', 'OK'].map(
      (status): PillCase => [status, { status }, ['APPLIED', c.accentLightGreen, c.primaryGreen, c.primaryGreen, 'Application submitted']],
    ),
    ['applied stage of another status', { status: 'pending', pipeline_stage: 'applied' }, ['APPLIED', c.accentLightGreen, c.primaryGreen, c.primaryGreen, 'Application submitted']],
    ['pending', { status: 'pending' }, ['QUEUED', c.statusApplyingBg, c.statusApplying, c.statusApplying, 'Queued']],
    ['queuing', { status: 'queuing' }, ['QUEUED', c.statusApplyingBg, c.statusApplying, c.statusApplying, 'Queued']],
    ['a status nobody named', { status: 'warming_up' }, ['APPLYING', c.statusApplyingBg, c.statusApplying, c.statusApplying, 'warming_up']],
    ['an empty status', { status: '' }, ['APPLYING', c.statusApplyingBg, c.statusApplying, c.statusApplying, 'Applying']],
  ])('%s', (_name, fields, [label, bg, fg, dot, title]) => {
    expect(applicationStatusPill(outcome(fields))).toEqual({ label, bg, fg, dot, title });
  });
});

describe('counts', () => {
  it('counts loaded applications per bucket, only buckets that have some, in bucket order', () => {
    const apps = [
      outcome({ status: 'expired' }),
      outcome({ pipeline_stage: 'screen' }),
      outcome({ status: 'skipped' }),
      outcome({ status: 'expired' }),
      outcome({ status: 'bot_blocked' }),
    ];
    expect(bucketCounts(apps)).toEqual([
      ['applied', 2],
      ['screen', 1],
      ['expired', 2],
    ]);
  });

  it.each([
    [0, '0'],
    [999, '999'],
    [1200, '1,200'],
    [9600, '9,600'],
    [1234567, '1,234,567'],
  ])('writes %i as %s', (count, text) => {
    expect(countFormatter.format(count)).toBe(text);
  });
});
