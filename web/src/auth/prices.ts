// The price texts of the plans, from the subscription answer.
import { isRecord } from '../services/api/answer-fields';

type Interval = 'month' | 'week';

export function formatPrice(amount: number, interval: string): string {
  // Written out in digits: String() turns integers from 1e21 up into exponent form.
  const figure = Number.isInteger(amount) ? BigInt(amount).toString() : amount.toFixed(2);
  return `$${figure} a ${interval}`;
}

const usableAmount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;
const usableInterval = (value: unknown): value is Interval => value === 'month' || value === 'week';

// The plans of the answer's price arm; null when the answer has none or says
// its price is unknown.
function armPlans(answer: unknown): unknown[] | null {
  if (!isRecord(answer) || answer.price_unknown === true) return null;
  const arm = answer.price_arm;
  return isRecord(arm) && Array.isArray(arm.plans) ? arm.plans : null;
}

// Only the first entry of a plan counts, usable or not.
function planPriceText(plans: unknown[] | null, plan: string): string | null {
  const entry = plans?.find((candidate) => isRecord(candidate) && candidate.plan === plan);
  if (!isRecord(entry)) return null;
  return usableAmount(entry.usd) && usableInterval(entry.interval) ? formatPrice(entry.usd, entry.interval) : null;
}

export function velkorPriceText(answer: unknown): string | null {
  if (!isRecord(answer) || answer.price_unknown === true) return null;
  const fromArm = planPriceText(armPlans(answer), 'velkor');
  if (fromArm !== null) return fromArm;
  const offer = answer.monthly_offer;
  return isRecord(offer) && usableAmount(offer.price_usd) ? formatPrice(offer.price_usd, 'month') : null;
}

export function alertsPriceText(answer: unknown): string | null {
  return planPriceText(armPlans(answer), 'alerts');
}

export function plansBannerText(alertsPrice: string | null | undefined, velkorPrice: string | null | undefined): string {
  if (alertsPrice) return `Alerts are ${alertsPrice}, and included in other plans.`;
  if (velkorPrice) return `Included in Velkor, ${velkorPrice}.`;
  return 'Included in Velkor.';
}
