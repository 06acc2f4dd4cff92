// The notification socket against the stand-in service's real WebSocket: a
// signed-in connection, a pushed posting toasted with its cached logo and
// acknowledged only after the toast, a server drop followed by a reconnect,
// and a refused token that signs the user out.
import { MessageEvent as NodeMessageEvent } from 'undici';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiConfig, credentialKeys, logoHost } from '../config';
import type { FakeCredentials } from '../native/testing/fake-credentials';
import type { FakeNative } from '../native/testing/fake-native';
import { installNativeOver, StandIn } from '../testing/stand-in';
import { until } from '../testing/until';
import { NotificationSocket } from './notification-socket';

vi.mock('../services/analytics', () => ({ trackStateChange: vi.fn() }));

const email = 'ann@example.test';
const deviceId = 'windows-5f3c2a1b9d8e';

let standIn: StandIn;
let session: { access_token: string; refresh_token: string };
let native: FakeNative;
let credentials: FakeCredentials;
let socket: NotificationSocket;

const stateType = () => socket.getState().state.type;
const clients = async () => (await standIn.control<{ clients: { device_id: string }[] }>('/ws/clients')).clients;
const acks = () => standIn.records<{ notification_id: unknown }>('acks');

beforeAll(async () => {
  standIn = await StandIn.start();
  session = await standIn.signIn(email);
  // The page's sockets reach the stand-in where the profile names the API host.
  const standInSocketOrigin = standIn.ready.api.replace(/^http/, 'ws');
  const PageWebSocket = globalThis.WebSocket;
  class RoutedWebSocket extends PageWebSocket {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(String(url).replace(apiConfig.websocketUrl.replace('/ws/notifications', ''), standInSocketOrigin), protocols);
    }
  }
  // jsdom's socket runs on Node's, which makes its "open" and "error" events
  // from the global Event and refuses jsdom's; jsdom's own events do not use it.
  vi.stubGlobal('Event', Object.getPrototypeOf(NodeMessageEvent));
  vi.stubGlobal('WebSocket', RoutedWebSocket);
  vi.stubGlobal('Notification', { permission: 'granted', requestPermission: async () => 'granted' });
}, 30_000);
afterAll(async () => {
  vi.unstubAllGlobals();
  await standIn.stop();
});
beforeEach(async () => {
  ({ native, credentials } = installNativeOver(standIn, { [credentialKeys.deviceId]: deviceId }));
  native
    .answer('set_tray_tooltip', null)
    .answer('show_windows_notification', null)
    .answer('plugin:path|resolve_directory', '/data/ai.talvexia.windows')
    .answer('plugin:path|join', ({ paths }) => (paths as string[]).join('/'))
    .answer('plugin:fs|mkdir', null)
    .answer('plugin:fs|write_file', null);
  await standIn.forgetRecords();
  socket = new NotificationSocket();
  socket.setTokenGetter(async () => session.access_token);
});
afterEach(async () => {
  socket.dispose();
  await until(async () => (await clients()).length === 0, 'the socket to close');
  native.uninstall();
  vi.restoreAllMocks();
});

async function connect(): Promise<void> {
  await socket.connect();
  await until(() => stateType() === 'connected', 'the connection');
}

describe('against the stand-in', () => {
  it('connects with the stored device id and shows it on the tray', async () => {
    await connect();
    expect((await clients()).map((client) => client.device_id)).toEqual([deviceId]);
    expect(native.callsOf('set_tray_tooltip').map((args) => args.tooltip)).toEqual(['Talvexia — Connecting', 'Talvexia — Connected']);
  });

  it('toasts a pushed posting with its cached logo and acks it only once the toast has answered', async () => {
    let toastShown!: () => void;
    native.answer('show_windows_notification', () => new Promise<null>((resolve) => (toastShown = () => resolve(null))));
    await connect();
    const heard: unknown[] = [];
    socket.onNotification((data) => heard.push(data));
    const pushed = await standIn.control<{ job_id: number; notification_id: number }>('/push', {
      company: 'acme',
      data: { logo_url: `${logoHost}/logos/acme.png?v=3` },
    });

    await until(() => native.callsOf('show_windows_notification').length === 1, 'the toast');
    const [toast] = native.callsOf('show_windows_notification');
    expect(toast).toMatchObject({ jobId: pushed.job_id, notificationId: pushed.notification_id, companyName: 'Acme Analytics' });
    expect(toast.imagePath).toMatch(/^\/data\/ai\.talvexia\.windows\/logos\/[0-9a-f]{16}-acme\.png$/);
    expect(native.callsOf('plugin:fs|write_file').map((args) => args.path)).toEqual([toast.imagePath]);
    // A round trip over the socket: anything sent before now has arrived.
    await standIn.control('/ws/send', { message: { type: 'ping' } });
    await until(async () => (await standIn.records<{ message: { type: string } }>('socket_messages')).some((m) => m.message.type === 'pong'), 'the pong');
    expect(await acks()).toEqual([]);
    expect(heard).toEqual([]);

    toastShown();
    await until(async () => (await acks()).length === 1, 'the ack');
    expect((await acks())[0].notification_id).toBe(pushed.job_id);
    expect(heard).toHaveLength(1);
  });

  it('reconnects after the service drops the connection', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    await connect();
    await standIn.control('/ws/drop', { terminate: true });
    await until(() => stateType() === 'reconnecting', 'the drop');
    expect(socket.getState().state).toEqual({ type: 'reconnecting', attempt: 1 });
    await until(() => stateType() === 'connected', 'the reconnect');
    expect(socket.getSessionCounters().ws_reconnects).toBe(1);
  });

  it('signs out when the service refuses the token and the refresh fails', async () => {
    const signOut = vi.fn(async () => {});
    socket.setAuthFailureHandler(signOut);
    socket.setRefreshHandler(async () => false);
    credentials.values.set(credentialKeys.idToken, session.access_token);
    credentials.values.set(credentialKeys.refreshToken, session.refresh_token);
    socket.setTokenGetter(async () => 'not-a-token');
    await socket.connect();
    await until(() => signOut.mock.calls.length === 1, 'the sign-out');
    expect(stateType()).toBe('disconnected');
    expect([...credentials.values.keys()]).toEqual([credentialKeys.deviceId]);
    expect(socket.getSessionCounters().ws_auth_failures).toBe(1);
  });
});
