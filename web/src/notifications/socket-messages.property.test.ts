// Frames on the notification socket as the service (or anyone in its place)
// may send them: no frame throws past the socket's reader, every toast
// command it leads to carries arguments of the kinds the native side reads,
// and a click on such a toast opens web addresses only.
import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { credentialKeys } from '../config';
import { serveCredentials } from '../native/testing/fake-credentials';
import { installFakeNative, type FakeNative } from '../native/testing/fake-native';
import { answerRecord, anyValue, expectWebAddressesOnly, field, hostileText } from '../testing/hostile-answers';
import { handleNotificationClick } from './notification-clicks';
import { NotificationSocket } from './notification-socket';
import { installFakeWebSocket, type FakeWebSocket } from './testing/fake-websocket';

vi.mock('../services/analytics', () => ({ trackStateChange: vi.fn(), trackEvent: vi.fn(), reportException: vi.fn() }));
vi.mock('../services/logo-cache', () => ({ cacheCompanyLogo: vi.fn(async () => undefined) }));
vi.mock('../services/api/client', async (original) => ({
  ...(await original<typeof import('../services/api/client')>()),
  apiRequest: vi.fn(async () => null),
}));

const posting = answerRecord({
  title: field(hostileText),
  body: field(hostileText),
  subtitle: field(hostileText),
  logo_url: field(fc.webUrl()),
  job_url: field(fc.oneof(fc.webUrl(), hostileText)),
  notification_id: field(fc.integer()),
  job_id: field(fc.integer()),
  company_name: field(hostileText),
  sent_at: field(fc.date({ noInvalidDate: true }).map((date) => date.toISOString())),
});

const message = fc.oneof(
  { weight: 4, arbitrary: answerRecord({ type: field(fc.oneof({ weight: 4, arbitrary: fc.constant('notification') }, { weight: 1, arbitrary: fc.constantFrom('connected', 'ping', 'pong', 'error') })), data: field(posting), code: field(fc.constant('AUTH_FAILED')) }) },
  { weight: 1, arbitrary: anyValue },
);
// A frame is text: JSON of a message, or any text at all.
const frame = fc.oneof({ weight: 4, arbitrary: message.map((value) => JSON.stringify(value) ?? 'undefined') }, { weight: 1, arbitrary: fc.string() });

const nullOr = (kind: string) => (value: unknown) => value === null || typeof value === kind;
const idOrNull = (value: unknown) => value === null || Number.isSafeInteger(value);
const toastArguments: Record<string, (value: unknown) => boolean> = {
  title: (value) => typeof value === 'string' && value !== '',
  body: (value) => typeof value === 'string',
  imagePath: nullOr('string'),
  notificationId: idOrNull,
  jobId: idOrNull,
  jobUrl: nullOr('string'),
  companyName: nullOr('string'),
  sentAt: nullOr('string'),
};

let native: FakeNative;
let WS: typeof FakeWebSocket;

async function flush(): Promise<void> {
  for (let turn = 0; turn < 50; turn += 1) await Promise.resolve();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('Notification', { permission: 'granted', requestPermission: async () => 'granted' });
  WS = installFakeWebSocket();
  native = installFakeNative()
    .answer('set_tray_tooltip', null)
    .answer('show_windows_notification', null)
    .answer('plugin:shell|open', null);
  serveCredentials(native, { [credentialKeys.deviceId]: 'windows-0123456789ab' });
});
afterEach(() => {
  native.uninstall();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('frames from the notification socket', () => {
  it('never throw, give toasts of well-kinded arguments, and their clicks open web addresses only', async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(frame, { maxLength: 6 }), async (frames) => {
        // A socket of its own each time: an authentication failure closes one.
        const socket = new NotificationSocket();
        socket.setTokenGetter(async () => 'id-token');
        socket.setRefreshHandler(async () => false);
        socket.setAuthFailureHandler(() => {});
        await socket.connect();
        const ws = WS.last.open();
        native.calls.length = 0;
        for (const text of frames) expect(() => ws.receive(text)).not.toThrow();
        await flush();
        socket.dispose();
        for (const args of native.callsOf('show_windows_notification')) {
          for (const [key, fits] of Object.entries(toastArguments)) expect(fits(args[key]), `${key}: ${String(args[key])}`).toBe(true);
          await handleNotificationClick({
            notification_id: args.notificationId as number | null,
            job_id: args.jobId as number | null,
            job_url: args.jobUrl as string | null,
            company_name: args.companyName as string | null,
            sent_at: args.sentAt as string | null,
          });
        }
        expectWebAddressesOnly(native);
      }),
      { numRuns: 300 },
    );
  });
});
