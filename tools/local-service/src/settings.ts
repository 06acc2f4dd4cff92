// The knobs that tests and demos turn at run time (kept in memory; the command
// line gives the start values) and their validation for the control interface.
import { HttpError } from './http.ts';

export const AUTH_PROVIDERS = ['cognito', 'native', 'workos'] as const;
export type AuthProvider = (typeof AUTH_PROVIDERS)[number];
export const FINAL_APPLY_STATUSES = ['submitted', 'confirmed', 'failed', 'skipped'] as const;

export interface Subscription {
  is_active: boolean;
  is_beta: boolean;
  plan: string | null;
  can_auto_apply: boolean;
  has_velkor_access: boolean;
  price_unknown: boolean;
  price_arm: { plans: { plan: string; usd: number; interval: string }[] } | null;
  monthly_offer: { price_usd: number } | null;
}

export interface Settings {
  /** Answer of the auth configuration request. */
  auth_provider: AuthProvider;
  /** Whether the quick sign-in routes sign in without a code. */
  quick_auth: boolean;
  /** Lifetime of every id and access token issued from now on. */
  token_lifetime_s: number;
  /** The hosted sign-in and social start pages: show a form, approve at once, or deny at once. */
  hosted_sign_in: { mode: 'form' | 'auto' | 'deny'; email: string | null; include_email: boolean };
  subscription: Subscription;
  survey: { should_show: boolean; question: string; attempt_number: number };
  resumes: { id: number; title: string; is_default: boolean }[];
  apply: { step_ms: number; outcome: (typeof FINAL_APPLY_STATUSES)[number] };
  /** Whether the socket answers the app's pings. */
  ws_answer_pings: boolean;
  /** Whether socket upgrades are held unanswered; turning it off lets the held ones through. */
  ws_hold_upgrades: boolean;
  /** Whether every socket is refused as an authentication failure (1008), whatever its token. */
  ws_refuse_upgrades: boolean;
}

const PRICES = {
  price_unknown: false,
  price_arm: {
    plans: [
      { plan: 'alerts', usd: 9, interval: 'month' },
      { plan: 'velkor', usd: 29, interval: 'month' },
    ],
  },
  monthly_offer: { price_usd: 29 },
};

export const SUBSCRIPTION_PRESETS: Record<string, Subscription> = {
  free: { is_active: false, is_beta: false, plan: 'free', can_auto_apply: false, has_velkor_access: false, ...PRICES },
  alerts: { is_active: true, is_beta: false, plan: 'alerts', can_auto_apply: false, has_velkor_access: false, ...PRICES },
  velkor: { is_active: true, is_beta: false, plan: 'velkor', can_auto_apply: true, has_velkor_access: true, ...PRICES },
  beta: { is_active: true, is_beta: true, plan: 'velkor', can_auto_apply: true, has_velkor_access: true, ...PRICES },
};

export function defaultSettings(): Settings {
  return {
    auth_provider: 'workos',
    quick_auth: false,
    token_lifetime_s: 3600,
    hosted_sign_in: { mode: 'form', email: null, include_email: true },
    subscription: { ...SUBSCRIPTION_PRESETS.beta! },
    survey: { should_show: false, question: 'Would you recommend Talvexia to a friend?', attempt_number: 1 },
    resumes: [
      { id: 301, title: 'Resume – Data Engineering.pdf', is_default: true },
      { id: 302, title: 'Resume – Backend (short).pdf', is_default: false },
    ],
    apply: { step_ms: 1500, outcome: 'submitted' },
    ws_answer_pings: true,
    ws_hold_upgrades: false,
    ws_refuse_upgrades: false,
  };
}

function bad(detail: string): never {
  throw new HttpError(400, 'invalid_setting', detail);
}

function isObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function checkType(name: string, value: unknown, type: 'boolean' | 'number' | 'string'): void {
  if (typeof value !== type) bad(`"${name}" must be a ${type}.`);
}

/**
 * Merges a partial settings object into `current` after checking it whole,
 * so a rejected change leaves nothing half-applied. The subscription may
 * also name a preset ("free", "alerts", "velkor", "beta") that the other
 * given fields then adjust.
 */
export function mergeSettings(current: Settings, patch: Record<string, unknown>): Settings {
  const next: Settings = structuredClone(current);
  for (const [key, value] of Object.entries(patch)) {
    switch (key) {
      case 'auth_provider':
        if (!AUTH_PROVIDERS.includes(value as AuthProvider)) bad(`"auth_provider" must be one of ${AUTH_PROVIDERS.join(', ')}.`);
        next.auth_provider = value as AuthProvider;
        break;
      case 'quick_auth':
      case 'ws_answer_pings':
      case 'ws_hold_upgrades':
      case 'ws_refuse_upgrades':
        checkType(key, value, 'boolean');
        next[key] = value as boolean;
        break;
      case 'token_lifetime_s':
        if (typeof value !== 'number' || !Number.isInteger(value) || value < 1) bad('"token_lifetime_s" must be a positive integer.');
        next.token_lifetime_s = value;
        break;
      case 'hosted_sign_in': {
        if (!isObject(value)) bad('"hosted_sign_in" must be an object.');
        if ('mode' in value && !['form', 'auto', 'deny'].includes(value.mode as string)) bad('"hosted_sign_in.mode" must be form, auto or deny.');
        if ('email' in value && value.email !== null && (typeof value.email !== 'string' || !value.email.includes('@'))) bad('"hosted_sign_in.email" must be an address or null.');
        if ('include_email' in value) checkType('hosted_sign_in.include_email', value.include_email, 'boolean');
        Object.assign(next.hosted_sign_in, value);
        break;
      }
      case 'subscription': {
        if (!isObject(value)) bad('"subscription" must be an object.');
        const { preset, ...fields } = value;
        if (preset !== undefined) {
          const base = SUBSCRIPTION_PRESETS[preset as string];
          if (!base) bad(`"subscription.preset" must be one of ${Object.keys(SUBSCRIPTION_PRESETS).join(', ')}.`);
          next.subscription = structuredClone(base);
        }
        // The subscription is sent as given, odd values included, so the app's reading of it can be tried.
        Object.assign(next.subscription, fields);
        break;
      }
      case 'survey': {
        if (!isObject(value)) bad('"survey" must be an object.');
        if ('should_show' in value) checkType('survey.should_show', value.should_show, 'boolean');
        if ('question' in value) checkType('survey.question', value.question, 'string');
        if ('attempt_number' in value) checkType('survey.attempt_number', value.attempt_number, 'number');
        Object.assign(next.survey, value);
        break;
      }
      case 'resumes':
        if (!Array.isArray(value) || !value.every((r) => isObject(r) && typeof r.id === 'number' && typeof r.title === 'string' && typeof r.is_default === 'boolean')) {
          bad('"resumes" must be a list of {id: number, title: string, is_default: boolean}.');
        }
        next.resumes = value as Settings['resumes'];
        break;
      case 'apply': {
        if (!isObject(value)) bad('"apply" must be an object.');
        if ('step_ms' in value && (typeof value.step_ms !== 'number' || value.step_ms < 0)) bad('"apply.step_ms" must be a number of 0 or more.');
        if ('outcome' in value && !FINAL_APPLY_STATUSES.includes(value.outcome as never)) bad(`"apply.outcome" must be one of ${FINAL_APPLY_STATUSES.join(', ')}.`);
        Object.assign(next.apply, value);
        break;
      }
      default:
        bad(`Unknown setting "${key}".`);
    }
  }
  return next;
}
