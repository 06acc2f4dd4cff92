// The notification socket over a fake WebSocket and fake timers: the
// connection address, states with their tooltips and analytics, back-off with
// jitter and the idle state, the watchdog, the stable reset, authentication
// failures, pushed postings with their acks, the retry triggers and the hook.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { credentialKeys } from '../config';
import { serveCredentials, type FakeCredentials } from '../native/testing/fake-credentials';
import { installFakeNative, type FakeNative } from '../native/testing/fake-native';
import { trackStateChange } from '../services/analytics';
import { showJobToast } from './job-toast';
import { NotificationSocket, notificationSocket, useNotificationSocket } from './notification-socket';
import { FakeWebSocket, installFakeWebSocket } from './testing/fake-websocket';

vi.mock('./job-toast', () => ({ showJobToast: vi.fn(async () => {}) }));
vi.mock('../services/analytics', () => ({ trackStateChange: vi.fn() }));

const storedDeviceId = 'windows-0123456789ab';
const backoffBases = [1_000, 2_000, 4_000, 8_000, 16_000, 32_000, 60_000, 60_000, 60_000, 60_000];

let WS: typeof FakeWebSocket;
let native: FakeNative;
let credentials: FakeCredentials;
let socket: NotificationSocket;
let token: string | null;
let constructedAt: number;

// Lets the page's awaits (token, credential store) run to their end.
async function flush(): Promise<void> {
  for (let turn = 0; turn < 50; turn += 1) await Promise.resolve();
}

const advance = async (ms: number) => {
  await vi.advanceTimersByTimeAsync(ms);
  await flush();
};

// Time left until the socket's next periodic retry.
const untilPeriodicRetry = () => 60_000 - ((Date.now() - constructedAt) % 60_000);

const tooltips = () => native.callsOf('set_tray_tooltip').map((args) => args.tooltip);
const stateOf = () => socket.getState().state;

async function connected(): Promise<FakeWebSocket> {
  await socket.connect();
  return WS.last.open().receive({ type: 'connected' });
}

// Stays connected for `ms`, answering the pings so the watchdog stays quiet.
async function keepAlive(ws: FakeWebSocket, ms: number): Promise<void> {
  for (let left = ms; left > 0; left -= 5_000) {
    await advance(Math.min(5_000, left));
    ws.receive({ type: 'pong' });
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  WS = installFakeWebSocket();
  native = installFakeNative().answer('set_tray_tooltip', null);
  credentials = serveCredentials(native, { [credentialKeys.deviceId]: storedDeviceId });
  vi.mocked(showJobToast).mockReset().mockResolvedValue(undefined);
  vi.mocked(trackStateChange).mockClear();
  constructedAt = Date.now();
  socket = new NotificationSocket();
  token = 'id-token';
  socket.setTokenGetter(async () => token);
});

afterEach(() => {
  socket.dispose();
  native.uninstall();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('connecting', () => {
  it('opens the socket address with the token and device id form-encoded, in that order', async () => {
    token = 'a+b/c= d';
    await socket.connect();
    expect(WS.opened.map((ws) => ws.url)).toEqual([
      `ws://127.0.0.1:47800/ws/notifications?token=a%2Bb%2Fc%3D+d&device_id=${storedDeviceId}`,
    ]);
    expect(socket.getState()).toEqual({ state: { type: 'connecting' }, isConnected: false });
  });

  it('makes and stores a device id of "windows-" and 12 hex digits when none is stored', async () => {
    credentials.values.clear();
    await socket.connect();
    const deviceId = credentials.values.get(credentialKeys.deviceId)!;
    expect(deviceId).toMatch(/^windows-[0-9a-f]{12}$/);
    expect(new URL(WS.last.url).searchParams.get('device_id')).toBe(deviceId);
  });

  it('opens nothing without a token getter, without a token, or when not disconnected', async () => {
    const idle = new NotificationSocket();
    await idle.connect();
    idle.dispose();
    token = null;
    await socket.connect();
    expect(WS.opened).toHaveLength(0);
    expect(stateOf()).toEqual({ type: 'disconnected' });
    token = 'id-token';
    await socket.connect();
    await socket.connect();
    expect(WS.opened).toHaveLength(1);
  });

  it('is connected only once the service says so, and tells the listeners each pair', async () => {
    const seen: unknown[] = [];
    socket.subscribe((snapshot) => seen.push(snapshot));
    await socket.connect();
    WS.last.open();
    expect(socket.getState().isConnected).toBe(false);
    WS.last.receive({ type: 'connected' });
    expect(seen).toEqual([
      { state: { type: 'disconnected' }, isConnected: false },
      { state: { type: 'connecting' }, isConnected: false },
      { state: { type: 'connected' }, isConnected: true },
    ]);
  });

  it.each([
    ['the device id cannot be read', () => credentials.fail('get', credentialKeys.deviceId, 'Failed to read credential file')],
    ['the socket cannot be made', () => (WS.failNext = new SyntaxError('The URL is invalid'))],
  ])('goes on as a lost connection when %s', async (_case, breakIt) => {
    breakIt();
    await socket.connect();
    expect(stateOf()).toEqual({ type: 'reconnecting', attempt: 1 });
  });
});

describe('states on the tray and in analytics', () => {
  it('shows each state in the tooltip with its dash, the attempt number included', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    const ws = await connected();
    ws.serverClose(1006);
    await advance(1_000);
    WS.last.open().serverClose(1011);
    await advance(2_000);
    WS.last.open().serverClose(1006);
    socket.disconnect();
    expect(tooltips()).toEqual([
      'Talvexia — Connecting',
      'Talvexia — Connected',
      'Talvexia — Reconnecting (attempt 1)',
      'Talvexia — Connecting',
      'Talvexia — Reconnecting (attempt 2)',
      'Talvexia — Connecting',
      'Talvexia — Reconnecting (attempt 3)',
      'Talvexia — Disconnected',
    ]);
  });

  it('goes on when the tooltip cannot be set', async () => {
    native.refuse('set_tray_tooltip', 'Tray not found');
    await connected();
    await flush();
    expect(stateOf()).toEqual({ type: 'connected' });
  });

  it('tells analytics every change but the one to "connecting", with the previous state and the attempt', async () => {
    const ws = await connected();
    ws.serverClose(1006);
    socket.disconnect();
    expect(vi.mocked(trackStateChange).mock.calls).toEqual([
      ['WebSocket State Change', 'ws_state', 'connected', { prev_state: 'connecting', reconnect_attempt: undefined }],
      ['WebSocket State Change', 'ws_state', 'reconnecting', { prev_state: 'connected', reconnect_attempt: 1 }],
      ['WebSocket State Change', 'ws_state', 'disconnected', { prev_state: 'reconnecting', reconnect_attempt: undefined }],
    ]);
  });

  it('counts entries into "connected" after the first and the authentication failures, across sign-outs', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    (await connected()).serverClose(1006);
    await advance(1_000);
    WS.last.open().receive({ type: 'connected' }).receive({ type: 'connected' });
    socket.disconnect();
    (await connected()).serverClose(1008);
    await flush();
    expect(socket.getSessionCounters()).toEqual({ ws_reconnects: 2, ws_auth_failures: 1 });
  });
});

describe('back-off', () => {
  it.each(backoffBases.map((base, index) => [index + 1, base]))(
    'attempt %i waits %i ms plus a jitter of at least 0 and under 30 %',
    (attempt, base) => {
      const random = vi.spyOn(Math, 'random').mockReturnValue(0);
      expect(socket.reconnectDelay(attempt)).toBe(base);
      random.mockReturnValue(0.999_999);
      const longest = socket.reconnectDelay(attempt);
      expect(longest).toBeGreaterThan(base * 1.299);
      expect(longest).toBeLessThan(base * 1.3);
    },
  );

  it('waits the delays between ten short-lived connections, then idles until the 60-second retry starts from attempt 1', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    await socket.connect();
    for (const [index, base] of backoffBases.entries()) {
      // Short-lived: the service said "connected" but the socket dropped at once.
      WS.last.open().receive({ type: 'connected' }).serverClose(1006);
      expect(stateOf()).toEqual({ type: 'reconnecting', attempt: index + 1 });
      const opened = WS.opened.length;
      await advance(base - 1);
      expect(WS.opened).toHaveLength(opened);
      await advance(1);
      expect(WS.opened).toHaveLength(opened + 1);
    }
    WS.last.open().serverClose(1006);
    expect(stateOf()).toEqual({ type: 'disconnected' });
    expect(tooltips().at(-1)).toBe('Talvexia — Disconnected');

    const opened = WS.opened.length;
    await advance(untilPeriodicRetry() - 1);
    expect(WS.opened).toHaveLength(opened);
    await advance(1);
    expect(WS.opened).toHaveLength(opened + 1);
    WS.last.open().serverClose(1006);
    expect(stateOf()).toEqual({ type: 'reconnecting', attempt: 1 });
  });

  it.each([
    [59_999, 4],
    [60_000, 1],
  ])('after three short connections, one that lasts %i ms drops as attempt %i', async (lasting, attempt) => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    await socket.connect();
    for (const base of backoffBases.slice(0, 3)) {
      WS.last.open().receive({ type: 'connected' }).serverClose(1006);
      await advance(base);
    }
    const ws = WS.last.open().receive({ type: 'connected' });
    await keepAlive(ws, lasting);
    ws.serverClose(1006);
    expect(stateOf()).toEqual({ type: 'reconnecting', attempt });
  });

  it('opens nothing when the user signs out while the reconnect timer waits for the token', async () => {
    (await connected()).serverClose(1006);
    let answer!: (token: string) => void;
    socket.setTokenGetter(() => new Promise((resolve) => (answer = resolve)));
    await advance(1_300);
    socket.disconnect();
    answer('id-token');
    await flush();
    expect(WS.opened).toHaveLength(1);
    expect(stateOf()).toEqual({ type: 'disconnected' });
  });

  it('ends "disconnected" when the reconnect timer finds no token', async () => {
    (await connected()).serverClose(1006);
    token = null;
    await advance(1_300);
    expect(WS.opened).toHaveLength(1);
    expect(stateOf()).toEqual({ type: 'disconnected' });
  });
});

describe('keep-alive', () => {
  it('pings every 25 s and answers a server ping with a pong', async () => {
    const ws = await connected();
    await keepAlive(ws, 50_000);
    ws.receive({ type: 'ping' });
    expect(ws.sent.filter((text) => text === '{"type":"ping"}')).toHaveLength(2);
    expect(ws.sent.at(-1)).toBe('{"type":"pong"}');
  });

  // The watchdog looks every 10 s from the socket's creation.
  it.each([
    ['no pong at all', null, [], 40_000],
    ['a pong after 12 s', 12_000, [], 50_000],
    ['a pong after 25 s', 25_000, [], 70_000],
    ['server pings but no pong', null, [5_000, 15_000, 25_000, 35_000], 40_000],
  ])('gives a silent connection up 35 to 45 s after the last pong: %s', async (_case, pongAt, serverPings, givenUpAt) => {
    const ws = await connected();
    const createdAt = Date.now();
    const events = [...serverPings.map((at) => [at, 'ping'] as const), ...(pongAt === null ? [] : [[pongAt, 'pong'] as const])];
    let lostAt: number | null = null;
    socket.subscribe(({ state }) => {
      if (lostAt === null && state.type === 'reconnecting') lostAt = Date.now() - createdAt;
    });
    for (let at = 1_000; at <= 90_000 && lostAt === null; at += 1_000) {
      await advance(1_000);
      for (const [when, type] of events) if (when === at) ws.receive({ type });
    }
    expect(lostAt).toBe(givenUpAt);
    const silence = givenUpAt - (pongAt ?? 0);
    expect(silence).toBeGreaterThan(35_000);
    expect(silence).toBeLessThanOrEqual(45_000);
    // Given up, the socket is closed so it cannot deliver anything more.
    expect(ws.closedWith).toEqual({ code: 1000, reason: undefined });
  });

  it('leaves a socket that never said "connected" to its close event', async () => {
    await socket.connect();
    WS.last.open();
    await advance(120_000);
    expect(stateOf()).toEqual({ type: 'connecting' });
    expect(WS.last.closedWith).toBeNull();
  });
});

describe('authentication failure', () => {
  const refused: [string, (ws: FakeWebSocket) => void][] = [
    ['close code 1008', (ws) => ws.serverClose(1008)],
    ['the error "AUTH_FAILED"', (ws) => ws.receive({ type: 'error', code: 'AUTH_FAILED' })],
  ];
  const sessionKeys = [credentialKeys.idToken, credentialKeys.accessToken, credentialKeys.refreshToken, credentialKeys.userEmail];
  let signOut: ReturnType<typeof vi.fn<() => Promise<void>>>;

  beforeEach(() => {
    signOut = vi.fn(async () => {});
    socket.setAuthFailureHandler(signOut);
    for (const key of sessionKeys) credentials.values.set(key, 'stored');
  });

  it.each(refused)('%s: one refresh, then a fresh connection after the back-off', async (_case, refuse) => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    const refresh = vi.fn(async () => true);
    socket.setRefreshHandler(refresh);
    const ws = await connected();
    refuse(ws);
    await flush();
    expect(refresh).toHaveBeenCalledOnce();
    expect(signOut).not.toHaveBeenCalled();
    expect(stateOf()).toEqual({ type: 'reconnecting', attempt: 1 });
    // A socket the service still holds open is closed, not left to deliver.
    expect(ws.readyState).toBe(FakeWebSocket.CLOSED);
    await advance(999);
    expect(WS.opened).toHaveLength(1);
    await advance(1);
    expect(WS.opened).toHaveLength(2);
    expect(stateOf()).toEqual({ type: 'connecting' });
  });

  it.each(refused)('%s with a refresh that fails: the session keys go, the device id stays, the user is signed out', async (_case, refuse) => {
    socket.setRefreshHandler(async () => false);
    refuse(await connected());
    await flush();
    expect(signOut).toHaveBeenCalledOnce();
    expect([...credentials.values.keys()]).toEqual([credentialKeys.deviceId]);
    expect(stateOf()).toEqual({ type: 'disconnected' });
    expect(socket.getSessionCounters().ws_auth_failures).toBe(1);
    expect(WS.opened).toHaveLength(1);
  });

  it('signs out without a refresh handler, and also when the credentials cannot be deleted', async () => {
    credentials.fail('delete', credentialKeys.refreshToken, 'Failed to delete credential file: Permission denied (os error 13)');
    (await connected()).serverClose(1008);
    await flush();
    expect(signOut).toHaveBeenCalledOnce();
    expect(stateOf()).toEqual({ type: 'disconnected' });
  });

  // The refresh's own reconnect (every successful refresh calls it) must
  // not open a socket past the back-off, nor may the answer of a refresh
  // that ends after sign-out.
  it('a service that refuses every socket while refreshes succeed: attempts only by the back-off, one refresh each, then idle', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    const refresh = vi.fn(async () => {
      await socket.reconnect();
      return true;
    });
    socket.setRefreshHandler(refresh);
    await socket.connect();
    for (const [index, base] of backoffBases.entries()) {
      WS.last.open().serverClose(1008);
      await flush();
      expect(stateOf()).toEqual({ type: 'reconnecting', attempt: index + 1 });
      const opened = WS.opened.length;
      await advance(base - 1);
      expect(WS.opened, `no socket before the delay of attempt ${index + 1}`).toHaveLength(opened);
      await advance(1);
      expect(WS.opened).toHaveLength(opened + 1);
    }
    WS.last.open().serverClose(1008);
    await flush();
    expect(refresh).toHaveBeenCalledTimes(backoffBases.length + 1);
    expect(stateOf()).toEqual({ type: 'disconnected' });
    await advance(30_000);
    expect(WS.opened).toHaveLength(backoffBases.length + 1);
  });

  it.each([true, false])('drops the answer (%s) of a refresh that ends after sign-out: no socket, nothing deleted, no second sign-out', async (refreshed) => {
    let answer!: (refreshed: boolean) => void;
    socket.setRefreshHandler(() => new Promise((resolve) => (answer = resolve)));
    (await connected()).serverClose(1008);
    await flush();
    socket.disconnect();
    answer(refreshed);
    await advance(2_000);
    expect(WS.opened).toHaveLength(1);
    expect(signOut).not.toHaveBeenCalled();
    expect(credentials.values.size).toBe(sessionKeys.length + 1);
    expect(stateOf()).toEqual({ type: 'disconnected' });
  });

  it('ignores an error with another code', async () => {
    socket.setRefreshHandler(vi.fn(async () => true));
    (await connected()).receive({ type: 'error', code: 'RATE_LIMITED' });
    await flush();
    expect(stateOf()).toEqual({ type: 'connected' });
    expect(socket.getSessionCounters().ws_auth_failures).toBe(0);
  });
});

describe('pushed postings', () => {
  const posting = {
    title: 'Data Engineer',
    body: 'Remote (US)',
    subtitle: 'Acme Analytics',
    logo_url: 'http://127.0.0.1:47803/logos/acme.png?v=3',
    job_url: 'http://127.0.0.1:47806/jobs/11001',
    notification_id: 7,
    job_id: 42,
    company_name: 'Acme Analytics',
    sent_at: '2025-01-01T10:00:00.000Z',
  };
  const acks = (ws: FakeWebSocket) => ws.sent.filter((text) => text.includes('"ack"'));

  it('goes to the toast, then to the listeners, and only then is acked with the job id', async () => {
    let toastDone!: () => void;
    vi.mocked(showJobToast).mockReturnValue(new Promise<void>((resolve) => (toastDone = resolve)));
    const heard: unknown[] = [];
    socket.onNotification((data) => heard.push(data));
    const ws = await connected();
    ws.receive({ type: 'notification', data: posting });
    await flush();
    expect(showJobToast).toHaveBeenCalledExactlyOnceWith({
      title: 'Data Engineer',
      body: 'Remote (US)',
      subtitle: 'Acme Analytics',
      logoUrl: posting.logo_url,
      jobUrl: posting.job_url,
      notificationId: 7,
      jobId: 42,
      companyName: 'Acme Analytics',
      sentAt: posting.sent_at,
    });
    expect(heard).toEqual([]);
    expect(acks(ws)).toEqual([]);
    toastDone();
    await flush();
    expect(heard).toEqual([posting]);
    expect(acks(ws)).toEqual(['{"type":"ack","notification_id":42}']);
  });

  it('still tells the listeners and acks after a failed toast and a throwing listener', async () => {
    vi.mocked(showJobToast).mockRejectedValue('Title too long (max 500 chars)');
    const heard: unknown[] = [];
    socket.onNotification(() => {
      throw new Error('feed broke');
    });
    socket.onNotification((data) => heard.push(data));
    const ws = await connected();
    ws.receive({ type: 'notification', data: posting });
    await flush();
    expect(heard).toEqual([posting]);
    expect(acks(ws)).toHaveLength(1);
  });

  it.each([
    ['without a job id', { title: 'T' }],
    ['with job id 0', { title: 'T', job_id: 0 }],
    ['with job id null', { title: 'T', job_id: null }],
  ])('shows a posting %s but acks nothing', async (_case, data) => {
    const ws = await connected();
    ws.receive({ type: 'notification', data });
    await flush();
    expect(showJobToast).toHaveBeenCalledOnce();
    expect(acks(ws)).toEqual([]);
  });

  it.each([
    ['no title and no body', {}, 'New Job', ''],
    ['an empty title', { title: '', body: 'B' }, 'New Job', 'B'],
  ])('toasts a posting with %s as "%s"', async (_case, data, title, body) => {
    (await connected()).receive({ type: 'notification', data });
    await flush();
    expect(vi.mocked(showJobToast).mock.calls[0][0]).toMatchObject({ title, body });
  });

  it('does nothing for a message without data, an unknown type or a frame that is not JSON', async () => {
    const heard: unknown[] = [];
    socket.onNotification((data) => heard.push(data));
    const ws = await connected();
    ws.receive({ type: 'notification' }).receive({ type: 'job_update', data: posting }).receive('{"type":');
    await flush();
    expect(showJobToast).not.toHaveBeenCalled();
    expect(heard).toEqual([]);
    expect(stateOf()).toEqual({ type: 'connected' });
  });

  it('stops telling a listener once it is removed', async () => {
    const heard: unknown[] = [];
    const remove = socket.onNotification((data) => heard.push(data));
    remove();
    (await connected()).receive({ type: 'notification', data: posting });
    await flush();
    expect(heard).toEqual([]);
  });

  it('hears nothing more from a socket after a reconnect has replaced it', async () => {
    const first = await connected();
    const reconnected = socket.reconnect();
    await advance(500);
    await reconnected;
    expect(first.closedWith).toEqual({ code: 1000, reason: 'User disconnect' });
    first.receive({ type: 'notification', data: posting });
    await flush();
    expect(showJobToast).not.toHaveBeenCalled();
    expect(WS.opened).toHaveLength(2);
  });

  it('drops an ack when the socket closed while the toast was on its way', async () => {
    let toastDone!: () => void;
    vi.mocked(showJobToast).mockReturnValue(new Promise<void>((resolve) => (toastDone = resolve)));
    const ws = await connected();
    ws.receive({ type: 'notification', data: posting });
    ws.serverClose(1006);
    toastDone();
    await flush();
    expect(acks(ws)).toEqual([]);
  });
});

describe('disconnect', () => {
  it('closes the socket with 1000 "User disconnect" and stops every timer', async () => {
    const ws = await connected();
    socket.disconnect();
    expect(ws.closedWith).toEqual({ code: 1000, reason: 'User disconnect' });
    expect(stateOf()).toEqual({ type: 'disconnected' });
    await advance(untilPeriodicRetry() - 1);
    expect(ws.sent).toEqual([]);
    expect(WS.opened).toHaveLength(1);
  });

  it('opens no socket when it comes while the device id is read', async () => {
    let answer!: (value: string) => void;
    native.answer('get_credential', () => new Promise((resolve) => (answer = resolve)));
    const connecting = socket.connect();
    await flush();
    socket.disconnect();
    answer(storedDeviceId);
    await connecting;
    expect(WS.opened).toHaveLength(0);
    expect(stateOf()).toEqual({ type: 'disconnected' });
  });
});

describe('retry triggers', () => {
  const triggers: [string, (ws?: FakeWebSocket) => Promise<void>][] = [
    ['the window going online', async () => void window.dispatchEvent(new Event('online'))],
    [
      'the document becoming visible',
      async () => {
        vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible');
        document.dispatchEvent(new Event('visibilitychange'));
      },
    ],
    ['the 60-second retry', (ws) => (ws ? keepAlive(ws, untilPeriodicRetry()) : advance(untilPeriodicRetry()))],
  ];

  it.each(triggers)('%s connects a disconnected socket from attempt 1', async (_case, trigger) => {
    await trigger();
    await flush();
    expect(WS.opened).toHaveLength(1);
    WS.last.open().serverClose(1006);
    expect(stateOf()).toEqual({ type: 'reconnecting', attempt: 1 });
  });

  it.each(triggers)('%s does nothing while connected', async (_case, trigger) => {
    const ws = await connected();
    await trigger(ws);
    await flush();
    expect(WS.opened).toHaveLength(1);
    expect(stateOf()).toEqual({ type: 'connected' });
  });

  it('no trigger acts before a token getter is installed', async () => {
    socket.dispose();
    constructedAt = Date.now();
    socket = new NotificationSocket();
    for (const [, trigger] of triggers) await trigger();
    await flush();
    expect(WS.opened).toHaveLength(0);
  });

  it('does nothing when the document becomes hidden', async () => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    await flush();
    expect(WS.opened).toHaveLength(0);
  });
});

describe('useNotificationSocket', () => {
  afterEach(() => notificationSocket.disconnect());

  it('follows the page socket\'s state and keeps its three functions', async () => {
    notificationSocket.setTokenGetter(async () => 'id-token');
    const { result } = renderHook(() => useNotificationSocket());
    const first = result.current;
    expect(first).toMatchObject({ state: { type: 'disconnected' }, isConnected: false });
    await act(() => first.connect());
    act(() => void WS.last.open().receive({ type: 'connected' }));
    expect(result.current).toMatchObject({ state: { type: 'connected' }, isConnected: true });
    expect([result.current.connect, result.current.disconnect, result.current.reconnect]).toEqual([first.connect, first.disconnect, first.reconnect]);
    act(() => result.current.disconnect());
    expect(result.current.state).toEqual({ type: 'disconnected' });
  });
});
