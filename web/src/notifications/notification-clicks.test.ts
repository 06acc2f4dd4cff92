// A click on a job toast through the event the native side emits: "Job
// Opened", the window or the browser by plan, mark read, and each failure
// reported on its own.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AuthState } from '../auth';
import { installFakeNative, type FakeNative } from '../native/testing/fake-native';
import { reportException, trackEvent } from '../services/analytics';
import { api } from '../services/api';
import { listenForNotificationClicks, notificationClickedEvent, type NotificationClickData } from './notification-clicks';

const auth = vi.hoisted(() => ({ state: {} as Partial<AuthState> }));
vi.mock('../auth', () => ({ authStore: { getState: () => auth.state } }));
vi.mock('../services/analytics', () => ({ trackEvent: vi.fn(), reportException: vi.fn() }));
vi.mock('../services/api', () => ({ api: { notifications: { markRead: vi.fn(async () => ({})) } } }));

const click: NotificationClickData = {
  notification_id: 15001,
  job_id: 11001,
  job_url: 'http://127.0.0.1:47806/jobs/11001',
  company_name: 'Acme Analytics',
  sent_at: '2025-01-01T10:00:00.000Z',
};

let native: FakeNative;

const windowAndBrowser = () =>
  native.calls.map((call) => call.command).filter((command) => command.startsWith('plugin:window|') || command === 'plugin:shell|open');
const opened = () => native.callsOf('plugin:shell|open').map((args) => args.path);

// Delivers a click and waits until its steps have run.
async function clickToast(payload: Partial<NotificationClickData> | null): Promise<void> {
  native.emit(notificationClickedEvent, payload);
  await vi.waitFor(() => expect(trackEvent).toHaveBeenCalled());
  for (let turn = 0; turn < 20; turn += 1) await Promise.resolve();
}

// The listener is registered once for the page, so one fake native side serves every test.
beforeAll(async () => {
  native = installFakeNative();
  listenForNotificationClicks();
  await vi.waitFor(() => expect(native.listenerCount(notificationClickedEvent)).toBe(1));
});
afterAll(() => native.uninstall());
beforeEach(() => {
  native.calls.length = 0;
  native.answer('plugin:window|show', null).answer('plugin:window|set_focus', null).answer('plugin:shell|open', null);
  auth.state = { canAutoApply: false };
  vi.mocked(trackEvent).mockClear();
  vi.mocked(reportException).mockClear();
  vi.mocked(api.notifications.markRead).mockReset().mockResolvedValue({});
});
afterEach(() => vi.restoreAllMocks());

describe('the click listener', () => {
  it('is registered once however often it is asked for: one click records one "Job Opened"', async () => {
    listenForNotificationClicks();
    listenForNotificationClicks();
    await Promise.resolve();
    expect(native.callsOf('plugin:event|listen')).toHaveLength(0);
    await clickToast(click);
    expect(trackEvent).toHaveBeenCalledOnce();
  });
});

describe('a click', () => {
  it('records "Job Opened" with the latency since the posting was sent', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(Date.parse(click.sent_at!) + 12_600);
    auth.state = { canAutoApply: true };
    await clickToast(click);
    expect(trackEvent).toHaveBeenCalledExactlyOnceWith('Job Opened', {
      source: 'notification',
      notification_id: 15001,
      job_id: 11001,
      company_name: 'Acme Analytics',
      is_paid: true,
      latency_seconds: 13,
    });
  });

  it.each([null, '', 'yesterday at noon'])('records no latency for the sending time %j, and no plan before the subscription check answered', async (sent_at) => {
    auth.state = {};
    await clickToast({ ...click, sent_at });
    const properties = vi.mocked(trackEvent).mock.calls[0][1];
    expect(properties).toEqual({
      source: 'notification',
      notification_id: 15001,
      job_id: 11001,
      company_name: 'Acme Analytics',
      is_paid: undefined,
    });
    expect(properties).not.toHaveProperty('latency_seconds');
  });

  it('shows and focuses the window for a user who may apply automatically, and opens nothing', async () => {
    auth.state = { canAutoApply: true };
    await clickToast(click);
    expect(windowAndBrowser()).toEqual(['plugin:window|show', 'plugin:window|set_focus']);
    expect(api.notifications.markRead).toHaveBeenCalledExactlyOnceWith(15001);
  });

  it.each([
    [undefined, click.job_url, [click.job_url]],
    [false, click.job_url, [click.job_url]],
    [false, 'https://jobs.example.test/p/1?ref=toast', ['https://jobs.example.test/p/1?ref=toast']],
    [false, null, []],
    [false, '', []],
    // Only a web address goes to the desktop's handlers.
    [false, 'file:///etc/passwd', []],
    [false, 'javascript:alert(1)', []],
    [false, 'brisqueltane://callback#access_token=x', []],
  ])('with canAutoApply %s and job_url %j opens %j in the browser', async (canAutoApply, job_url, addresses) => {
    auth.state = { canAutoApply };
    await clickToast({ ...click, job_url });
    expect(opened()).toEqual(addresses);
    expect(native.callsOf('plugin:window|show')).toEqual([]);
    expect(api.notifications.markRead).toHaveBeenCalledOnce();
  });

  it.each([null, 0, undefined])('marks nothing read for notification_id %s', async (notification_id) => {
    await clickToast({ ...click, notification_id } as Partial<NotificationClickData>);
    expect(api.notifications.markRead).not.toHaveBeenCalled();
  });
});

describe('failures', () => {
  it('reports a window that cannot be shown, tries no focus, and still marks read', async () => {
    auth.state = { canAutoApply: true };
    native.refuse('plugin:window|show', 'window not found');
    await clickToast(click);
    expect(native.callsOf('plugin:window|set_focus')).toEqual([]);
    expect(reportException).toHaveBeenCalledExactlyOnceWith(expect.objectContaining({ message: 'window not found' }), {
      source: 'notification_click.focus_window',
      notification_id: 15001,
      job_id: 11001,
    });
    expect(api.notifications.markRead).toHaveBeenCalledOnce();
  });

  it('reports a browser that cannot be opened and a mark read that fails, each with its context', async () => {
    native.refuse('plugin:shell|open', 'Not allowed to open url');
    const refused = new Error('Request failed: 500');
    vi.mocked(api.notifications.markRead).mockRejectedValue(refused);
    await clickToast(click);
    expect(vi.mocked(reportException).mock.calls).toEqual([
      [expect.objectContaining({ message: 'Not allowed to open url' }), { source: 'notification_click.open_url', notification_id: 15001, job_id: 11001 }],
      [refused, { source: 'notification_click.mark_read', notification_id: 15001 }],
    ]);
  });

  it('takes a click without a payload as one with every field null', async () => {
    await clickToast(null);
    expect(vi.mocked(trackEvent).mock.calls[0][1]).toMatchObject({ notification_id: null, job_id: null, company_name: null });
    expect(opened()).toEqual([]);
    expect(api.notifications.markRead).not.toHaveBeenCalled();
  });
});

// Last in this file: the fresh page's listener stays beside the first one.
describe('a failed registration', () => {
  it('is logged, and the next call registers the listener once', async () => {
    vi.resetModules();
    const fresh = await import('./notification-clicks');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    native.refuse('plugin:event|listen', 'event.listen not allowed');
    fresh.listenForNotificationClicks();
    await vi.waitFor(() => expect(logged).toHaveBeenCalledWith(expect.stringContaining('next toast tries again'), expect.anything()));
    native.answer('plugin:event|listen', (args) => args.handler);
    fresh.listenForNotificationClicks();
    fresh.listenForNotificationClicks();
    await vi.waitFor(() => expect(native.listenerCount(notificationClickedEvent)).toBe(2));
    expect(native.callsOf('plugin:event|listen')).toHaveLength(2);
  });
});
