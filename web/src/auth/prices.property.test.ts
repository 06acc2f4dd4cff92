// The subscription answer's prices as the service (or anyone in its place)
// may send them: reading them never throws, and what is read is either
// nothing or a price text of the one form the banner and panel show.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { answerRecord, anyValue, field } from '../testing/hostile-answers';
import { alertsPriceText, plansBannerText, velkorPriceText } from './prices';

const amount = fc.oneof(fc.integer({ min: 1, max: 1000 }), fc.double({ min: 0.01, max: 1000, noNaN: true }));
const plan = answerRecord({ plan: field(fc.constantFrom('velkor', 'alerts')), usd: field(amount), interval: field(fc.constantFrom('month', 'week')) });
const answer = answerRecord({
  price_unknown: field(fc.boolean()),
  price_arm: answerRecord({ plans: field(fc.array(plan, { maxLength: 4 })) }),
  monthly_offer: answerRecord({ price_usd: field(amount) }),
  is_active: field(fc.boolean()),
});

const priceText = /^\$\d+(\.\d\d)? a (month|week)$/;

describe('prices from the subscription answer', () => {
  it('are nothing or "$<amount> a <interval>", whatever the answer holds', () => {
    fc.assert(
      fc.property(fc.oneof({ weight: 5, arbitrary: answer }, { weight: 1, arbitrary: anyValue }), (given) => {
        const prices = [velkorPriceText(given), alertsPriceText(given)];
        for (const price of prices) if (price !== null) expect(price).toMatch(priceText);
        expect(plansBannerText(prices[1], prices[0])).toMatch(/^(Alerts are|Included in)/);
      }),
      { numRuns: 2000 },
    );
  });
});
