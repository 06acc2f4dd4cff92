// The wrapper over the real client, its network stubbed: what leaves the page
// for each case, decoded from the batches the client sends.
import { gunzipSync } from 'node:zlib';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { Analytics } from './analytics';
import { posthogClient } from './posthog-client';

interface Sent {
  event: string;
  distinct_id: string;
  properties: Record<string, unknown> & { $set?: Record<string, unknown> };
}

let sent: Sent[] = [];
const page = new EventTarget();
const analytics = new Analytics(posthogClient, page);

async function decode(body: BodyInit): Promise<Sent[]> {
  const bytes = new Uint8Array(await new Response(body).arrayBuffer());
  const text = bytes[0] === 0x1f && bytes[1] === 0x8b ? gunzipSync(bytes).toString('utf8') : new TextDecoder().decode(bytes);
  return (JSON.parse(text) as { batch: Sent[] }).batch;
}

beforeAll(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
    if (new URL(String(input)).pathname === '/batch/' && init?.body) sent.push(...(await decode(init.body)));
    return new Response(JSON.stringify({ status: 1 }), { status: 200, headers: { 'Content-Type': 'application/json' } });
  });
  analytics.initAnalytics();
});
afterAll(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});
beforeEach(async () => {
  analytics.resetAnalytics();
  await arrived(0);
  sent = [];
});

// Waits for the client's next flush until `count` events are out.
async function arrived(count: number): Promise<Sent[]> {
  await vi.advanceTimersByTimeAsync(10_000);
  await vi.waitFor(() => expect(sent.length).toBeGreaterThanOrEqual(count), { timeout: 5_000 });
  return sent;
}

const exceptionMessages = (events: Sent[]) =>
  events.filter((e) => e.event === '$exception').map((e) => (e.properties.$exception_list as { value: string; mechanism: { handled: boolean } }[])[0]);

const change = (value: string) => analytics.trackStateChange('WebSocket State Change', 'ws_state', value);

describe('what the real client sends', () => {
  it.each([
    {
      name: 'state changes skip repeats and are numbered',
      act: () => ['connected', 'connected', 'reconnecting', 'reconnecting', 'disconnected'].forEach(change),
      expected: [
        ['WebSocket State Change', { state: 'connected', transition_number: 1 }],
        ['WebSocket State Change', { state: 'reconnecting', transition_number: 2 }],
        ['WebSocket State Change', { state: 'disconnected', transition_number: 3 }],
      ],
    },
    {
      name: 'a sixth change is not sent but remembered; after a reset the next is number 1',
      act: () => {
        ['a', 'b', 'c', 'd', 'e', 'f'].forEach(change);
        analytics.resetAnalytics();
        ['f', 'e'].forEach(change);
      },
      expected: [...'abcde'].map((state, i) => ['WebSocket State Change', { state, transition_number: i + 1 }]).concat([
        ['WebSocket State Change', { state: 'f', transition_number: 1 }],
        ['WebSocket State Change', { state: 'e', transition_number: 2 }],
      ]),
    },
    {
      name: "an event's own platform wins",
      act: () => analytics.trackEvent('App Opened', { platform: 'linux' as 'windows' }),
      expected: [['App Opened', { platform: 'linux', app_version: '1.6.19' }]],
    },
  ])('$name', async ({ act, expected }) => {
    act();
    const events = await arrived(expected.length);
    expect(events.map((e) => e.event)).toEqual(expected.map(([event]) => event));
    events.forEach((e, i) => expect(e.properties).toMatchObject({ app_version: '1.6.19', platform: 'windows', ...(expected[i][1] as object) }));
  });

  it('reports a text as an error of that text, and each uncaught error once, as unhandled', async () => {
    analytics.reportException('boom', { source: 'notification_click.mark_read', notification_id: 15001 });
    const uncaught = new Error('uncaught boom');
    page.dispatchEvent(new ErrorEvent('error', { error: uncaught }));
    page.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: uncaught }));
    page.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: new Error('rejected boom') }));
    const events = await arrived(3);
    expect(exceptionMessages(events).map(({ value, mechanism }) => [value, mechanism.handled])).toEqual([
      ['boom', true],
      ['uncaught boom', false],
      ['rejected boom', false],
    ]);
    events.forEach((e) => expect(e.properties).toMatchObject({ app_version: '1.6.19', platform: 'windows' }));
    expect(events[0].properties).toMatchObject({ source: 'notification_click.mark_read', notification_id: 15001 });
  });

  it('after a sign-out: a new anonymous id, the super properties, and no person properties', async () => {
    analytics.identifyUser('user-42', 'ann@example.test');
    analytics.setUserProperties({ user_tier: 'paid' });
    analytics.trackEvent('Velkor Tab Opened', { source: 'notification_view' });
    analytics.resetAnalytics();
    analytics.setUserProperties({ user_tier: 'unknown' });
    analytics.trackEvent('Velkor Tab Opened', { source: 'notification_view' });
    analytics.reportException(new Error('after'), { source: 'NotificationView.handleApply', job_id: 3 });
    const events = await arrived(5);
    expect(events.map((e) => e.event)).toEqual(['$identify', '$set', 'Velkor Tab Opened', 'Velkor Tab Opened', '$exception']);
    const [identify, set, before, after, exception] = events;
    expect([identify.distinct_id, set.distinct_id, before.distinct_id]).toEqual(['user-42', 'user-42', 'user-42']);
    expect(set.properties.$set).toEqual({ user_tier: 'paid' });
    expect(after.distinct_id).not.toBe('user-42');
    expect(exception.distinct_id).toBe(after.distinct_id);
    for (const e of [before, after, exception]) expect(e.properties).toMatchObject({ app_version: '1.6.19', platform: 'windows' });
    for (const e of [after, exception]) expect(e.properties.$set).toBeUndefined();
  });
});
