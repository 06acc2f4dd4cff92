// The analytics wrapper over a recording client: nothing before the start,
// the super properties and the platform, also after a reset, person
// properties for identified users only, the page's own errors, the limit on
// state changes, and no failure of the client ever reaching a caller.
import { beforeEach, describe, expect, it } from 'vitest';
import { Analytics, type AnalyticsClient } from './analytics';

type Call = [method: keyof AnalyticsClient, ...args: unknown[]];

function recordingClient(failing: ReadonlySet<keyof AnalyticsClient> = new Set()) {
  const calls: Call[] = [];
  const method =
    (name: keyof AnalyticsClient) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
      if (failing.has(name)) throw new Error(`${name} broke`);
    };
  const client = Object.fromEntries(
    (['start', 'register', 'identify', 'capture', 'setPersonProperties', 'captureException', 'reset'] as const).map((name) => [name, method(name)]),
  ) as unknown as AnalyticsClient;
  return { client, calls };
}

let calls: Call[];
let analytics: Analytics;
let page: EventTarget;

function started(failing?: ReadonlySet<keyof AnalyticsClient>): void {
  const recording = recordingClient(failing);
  calls = recording.calls;
  page = new EventTarget();
  analytics = new Analytics(recording.client, page);
  analytics.initAnalytics();
  calls.length = 0;
}

const captured = () => calls.filter(([method]) => method === 'capture').map(([, event, properties]) => [event, properties]);

const everyOperation: [string, (a: Analytics) => void][] = [
  ['identifyUser', (a) => a.identifyUser('user-1', 'ann@example.test')],
  ['trackEvent', (a) => a.trackEvent('Velkor Tab Opened', { source: 'notification_view' })],
  ['trackStateChange', (a) => a.trackStateChange('WebSocket State Change', 'ws_state', 'connected')],
  [
    'setUserProperties',
    (a) => {
      a.identifyUser('user-1', 'ann@example.test');
      a.setUserProperties({ user_tier: 'paid' });
    },
  ],
  ['reportException', (a) => a.reportException(new Error('boom'), { source: 'notification_click.mark_read', notification_id: 1 })],
  ['resetAnalytics', (a) => a.resetAnalytics()],
];

describe('before initAnalytics', () => {
  it.each(everyOperation)('%s does nothing', (_name, operation) => {
    const recording = recordingClient();
    const page = new EventTarget();
    operation(new Analytics(recording.client, page));
    page.dispatchEvent(new ErrorEvent('error', { error: new Error('uncaught boom') }));
    expect(recording.calls).toEqual([]);
  });
});

describe('once started', () => {
  beforeEach(() => started());

  it('started the client once, with the profile and the super properties', () => {
    const recording = recordingClient();
    const fresh = new Analytics(recording.client, new EventTarget());
    fresh.initAnalytics();
    fresh.initAnalytics();
    expect(recording.calls).toEqual([
      ['start', { projectKey: 'phc_Wq4Ht8Ln2Ze6Rb1Xm9Kp3Vd7Ys5Gc0Ju4Fa8Nt2Bo6L', ingestionHost: 'http://127.0.0.1:47805' }],
      ['register', { app_version: '1.6.19', platform: 'windows' }],
    ]);
  });

  it('adds the platform to every event; a property of its own wins; absent ones are left out', () => {
    analytics.trackEvent('Job Opened', { source: 'feed', job_id: 7, company_name: 'Acme', is_paid: false });
    analytics.trackEvent('App Opened', { platform: 'linux' as 'windows' });
    analytics.trackEvent('WebSocket State Change', { state: 'connected', transition_number: 1, prev_state: undefined });
    expect(captured()).toEqual([
      ['Job Opened', { platform: 'windows', source: 'feed', job_id: 7, company_name: 'Acme', is_paid: false }],
      ['App Opened', { platform: 'linux' }],
      ['WebSocket State Change', { platform: 'windows', state: 'connected', transition_number: 1 }],
    ]);
    expect(Object.keys(captured()[0][1] as object)[0]).toBe('platform');
  });

  it('identifies with e-mail, platform and version, then the extra properties', () => {
    analytics.identifyUser('user-1', 'ann@example.test', { auth_method: 'google' });
    analytics.setUserProperties({ user_tier: 'free' });
    expect(calls).toEqual([
      ['identify', 'user-1', { email: 'ann@example.test', platform: 'windows', app_version: '1.6.19', auth_method: 'google' }],
      ['setPersonProperties', { user_tier: 'free' }],
    ]);
  });

  it('sets person properties only while a user is identified', () => {
    analytics.setUserProperties({ user_tier: 'unknown' });
    analytics.identifyUser('user-1', 'ann@example.test');
    analytics.setUserProperties({ user_tier: 'paid' });
    analytics.resetAnalytics();
    analytics.setUserProperties({ user_tier: 'unknown' });
    expect(calls.filter(([method]) => method === 'setPersonProperties')).toEqual([['setPersonProperties', { user_tier: 'paid' }]]);
  });

  it('registers the super properties again after a reset', () => {
    analytics.resetAnalytics();
    expect(calls).toEqual([['reset'], ['register', { app_version: '1.6.19', platform: 'windows' }]]);
  });

  it('reports an error as it is, and any other value as an error of its text, with the super properties', () => {
    const error = new TypeError('no network');
    analytics.reportException(error, { source: 'oauth_sign_in', provider: 'apple' });
    analytics.reportException('boom', { source: 'NotificationView.handleApply', job_id: 3 });
    const [[, first, firstContext, firstUnhandled], [, second]] = calls;
    expect([first, firstContext, firstUnhandled]).toEqual([error, { app_version: '1.6.19', platform: 'windows', source: 'oauth_sign_in', provider: 'apple' }, false]);
    expect(second).toBeInstanceOf(Error);
    expect((second as Error).message).toBe('boom');
  });
});

describe("the page's own errors", () => {
  beforeEach(() => started());
  const rejection = (reason: unknown) => Object.assign(new Event('unhandledrejection'), { reason });
  const exceptions = () => calls.filter(([method]) => method === 'captureException').map(([, error, properties, unhandled]) => [(error as Error).message, properties, unhandled]);
  const unhandled = (message: string) => [message, { app_version: '1.6.19', platform: 'windows' }, true];

  it.each([
    ['an uncaught error', () => new ErrorEvent('error', { error: new Error('uncaught boom'), message: 'Uncaught Error: uncaught boom' }), 'uncaught boom'],
    ['an uncaught error without its object', () => new ErrorEvent('error', { message: 'Script error.' }), 'Script error.'],
    ['an unhandled rejection', () => rejection(new TypeError('rejected boom')), 'rejected boom'],
    ['a rejection with a text', () => rejection('rejected text'), 'rejected text'],
  ])('reports %s as unhandled', (_name, event, message) => {
    page.dispatchEvent(event());
    expect(exceptions()).toEqual([unhandled(message)]);
  });

  it('sends each error once, however often it reaches the top', () => {
    const error = new Error('twice');
    analytics.reportException(error, { source: 'NotificationView.handleApply', job_id: 3 });
    page.dispatchEvent(new ErrorEvent('error', { error }));
    page.dispatchEvent(rejection(error));
    const other = new Error('other');
    page.dispatchEvent(rejection(other));
    page.dispatchEvent(new ErrorEvent('error', { error: other }));
    expect(exceptions().map(([message]) => message)).toEqual(['twice', 'other']);
  });
});

describe('trackStateChange', () => {
  beforeEach(() => started());
  const change = (value: string, extra = {}) => analytics.trackStateChange('WebSocket State Change', 'ws_state', value, extra);

  it('skips repeats and numbers the changes it sends', () => {
    change('connected');
    change('connected');
    change('reconnecting', { prev_state: 'connected', reconnect_attempt: 1 });
    change('reconnecting', { prev_state: 'reconnecting', reconnect_attempt: 2 });
    change('disconnected', { prev_state: 'reconnecting' });
    expect(captured()).toEqual([
      ['WebSocket State Change', { platform: 'windows', state: 'connected', transition_number: 1 }],
      ['WebSocket State Change', { platform: 'windows', state: 'reconnecting', transition_number: 2, prev_state: 'connected', reconnect_attempt: 1 }],
      ['WebSocket State Change', { platform: 'windows', state: 'disconnected', transition_number: 3, prev_state: 'reconnecting' }],
    ]);
  });

  it('stops at five but remembers; a reset starts again at 1 with a fresh memory', () => {
    for (const value of ['a', 'b', 'c', 'd', 'e', 'f']) change(value);
    change('f');
    expect(captured().map(([, properties]) => (properties as { state: string }).state)).toEqual(['a', 'b', 'c', 'd', 'e']);
    change('e');
    expect(captured()).toHaveLength(5);
    analytics.resetAnalytics();
    change('e');
    expect(captured().at(-1)).toEqual(['WebSocket State Change', { platform: 'windows', state: 'e', transition_number: 1 }]);
  });
});

describe('a failing client', () => {
  it.each([
    ['identifyUser', 'identify'],
    ['trackEvent', 'capture'],
    ['trackStateChange', 'capture'],
    ['setUserProperties', 'setPersonProperties'],
    ['resetAnalytics', 'reset'],
  ] as const)('%s swallows the failure of %s and reports it', (name, method) => {
    started(new Set([method]));
    const operation = everyOperation.find(([operationName]) => operationName === name)![1];
    expect(() => operation(analytics)).not.toThrow();
    const reports = calls.filter(([called]) => called === 'captureException');
    expect(reports).toHaveLength(1);
    expect((reports[0][1] as Error).message).toBe(`${method} broke`);
    expect(reports[0][2]).toEqual({ app_version: '1.6.19', platform: 'windows', source: expect.stringMatching(/^analytics\./) });
  });

  it('never reaches the caller, not even when reporting fails too', () => {
    started(new Set(['identify', 'capture', 'setPersonProperties', 'captureException', 'reset']));
    for (const [, operation] of everyOperation) expect(() => operation(analytics)).not.toThrow();
    const recording = recordingClient(new Set(['start']));
    expect(() => new Analytics(recording.client, new EventTarget()).initAnalytics()).not.toThrow();
  });
});
