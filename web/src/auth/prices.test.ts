// The plan price texts from the subscription answer and the plans banner.
import { describe, expect, it } from 'vitest';
import { alertsPriceText, formatPrice, plansBannerText, velkorPriceText } from './prices';

const arm = (...plans: unknown[]) => ({ price_arm: { plans } });

describe('formatPrice', () => {
  it.each([
    [29, 'month', '$29 a month'],
    [7.5, 'week', '$7.50 a week'],
    [19.999, 'month', '$20.00 a month'],
    [0.5, 'week', '$0.50 a week'],
  ])('%s a %s gives %s', (amount, interval, text) => {
    expect(formatPrice(amount, interval)).toBe(text);
  });
});

describe('velkorPriceText', () => {
  it.each([
    ['the first velkor entry', arm({ plan: 'alerts', usd: 9, interval: 'month' }, { plan: 'velkor', usd: 29, interval: 'month' }), '$29 a month'],
    ['a weekly entry', arm({ plan: 'velkor', usd: 7.5, interval: 'week' }), '$7.50 a week'],
    ['usd 0 falls back to the offer', { ...arm({ plan: 'velkor', usd: 0, interval: 'month' }), monthly_offer: { price_usd: 25 } }, '$25 a month'],
    ['a yearly entry falls back to the offer', { ...arm({ plan: 'velkor', usd: 290, interval: 'year' }), monthly_offer: { price_usd: 24.5 } }, '$24.50 a month'],
    ['an unusable entry without an offer', arm({ plan: 'velkor', usd: 0, interval: 'month' }), null],
    ['a later velkor entry is never looked at', arm({ plan: 'velkor', usd: -1, interval: 'month' }, { plan: 'velkor', usd: 29, interval: 'month' }), null],
    ['no arm: the offer', { monthly_offer: { price_usd: 29 } }, '$29 a month'],
    ['an offer that is not a number', { monthly_offer: { price_usd: '29' } }, null],
    ['an infinite offer', { monthly_offer: { price_usd: Infinity } }, null],
    ['price unknown', { price_unknown: true, ...arm({ plan: 'velkor', usd: 29, interval: 'month' }), monthly_offer: { price_usd: 29 } }, null],
    ['a list is no answer', [{ monthly_offer: { price_usd: 29 } }], null],
    ['null', null, null],
    ['plans that are not a list', { price_arm: { plans: { plan: 'velkor', usd: 29, interval: 'month' } }, monthly_offer: { price_usd: 19 } }, '$19 a month'],
  ])('%s', (_, answer, text) => {
    expect(velkorPriceText(answer)).toBe(text);
  });
});

describe('alertsPriceText', () => {
  it.each([
    ['the first alerts entry', arm('not an object', { plan: 'alerts', usd: 9, interval: 'month' }, { plan: 'alerts', usd: 5, interval: 'month' }), '$9 a month'],
    ['usd 0', arm({ plan: 'alerts', usd: 0, interval: 'month' }), null],
    ['a yearly interval, no fall-back to the offer', { ...arm({ plan: 'alerts', usd: 90, interval: 'year' }), monthly_offer: { price_usd: 9 } }, null],
    ['no arm', { monthly_offer: { price_usd: 9 } }, null],
    ['price unknown', { price_unknown: true, ...arm({ plan: 'alerts', usd: 9, interval: 'month' }) }, null],
  ])('%s', (_, answer, text) => {
    expect(alertsPriceText(answer)).toBe(text);
  });
});

describe('plansBannerText', () => {
  it.each([
    ['$9 a month', '$29 a month', 'Alerts are $9 a month, and included in other plans.'],
    [null, '$29 a month', 'Included in Velkor, $29 a month.'],
    [null, null, 'Included in Velkor.'],
  ])('alerts %s, velkor %s', (alerts, velkor, text) => {
    expect(plansBannerText(alerts, velkor)).toBe(text);
  });

  it('reads "Included in Velkor." for an answer whose price is unknown', () => {
    const answer = { price_unknown: true, ...arm({ plan: 'alerts', usd: 9, interval: 'month' }, { plan: 'velkor', usd: 29, interval: 'month' }) };
    expect(plansBannerText(alertsPriceText(answer), velkorPriceText(answer))).toBe('Included in Velkor.');
  });
});
