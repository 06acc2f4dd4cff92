// The notification socket and its toasts in the real app, signed in by the
// mailed code once for the file (the session lives on across the app's
// starts): a push to the hidden window toasts with the cached logo, a click
// by a user who may apply automatically brings the window back, the tray
// tooltip follows the connection, a cut socket reconnects with back-off, a
// socket whose pings go unanswered is given up, and a page hidden a minute
// still toasts.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { beforeAll, expect, it } from 'vitest';
import type { AppSession } from '../src/app.ts';
import { appConfig } from '../src/app-config.ts';
import { sleep, waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { signInByEmail, startWithProvider, waitForSignedIn } from '../src/sign-in.ts';
import { TrayItem } from '../src/tray.ts';

const run = promisify(execFile);
const e2e = useDesktop();
const email = `socket.${Date.now()}@example.test`;
const tooltips = {
  connected: 'Talvexia \u2014 Connected',
  reconnecting: (attempt: number) => `Talvexia \u2014 Reconnecting (attempt ${attempt})`,
};

interface Client {
  email: string;
  connected_at: string;
}
interface Pushed {
  job_id: number;
  notification_id: number;
  delivered: number;
  message: { data: { title: string; body: string; subtitle: string; logo_url: string; job_url: string } };
}

async function socketsOfUser(): Promise<Client[]> {
  return (await e2e.desktop.service.control<{ clients: Client[] }>('/ws/clients')).clients.filter((c) => c.email === email);
}

// The newest socket of the user opened after `after` (ms), when there is one.
async function socketOpenedAfter(after: number): Promise<Client | undefined> {
  return (await socketsOfUser()).find((c) => Date.parse(c.connected_at) > after);
}

async function tooltipOf(tray: TrayItem): Promise<string> {
  const [, , title] = (await tray.property('ToolTip')) as [string, unknown[], string, string];
  return title;
}

// Polls the tooltip until it reads `text`; the moment it was first seen so.
function waitForTooltip(tray: TrayItem, text: string, timeoutMs = 15_000): Promise<number> {
  return waitFor(`the tray tooltip "${text}"`, async () => ((await tooltipOf(tray)) === text ? Date.now() : undefined), timeoutMs, 50);
}

async function hide(app: AppSession): Promise<number> {
  await app.invoke('plugin:window|close');
  await waitFor('the window to hide', async () => (await e2e.desktop.visibleWindows(appConfig.productName)).length === 0);
  return Date.now();
}

async function push(title: string): Promise<Pushed> {
  const pushed = await e2e.desktop.service.control<Pushed>('/push', { title, company: 'acme', email });
  expect(pushed.delivered).toBeGreaterThan(0);
  return pushed;
}

function waitForAck(pushed: Pushed): Promise<unknown> {
  return waitFor(`the ack of job ${pushed.job_id}`, async () =>
    (await e2e.desktop.service.records<{ notification_id: number }>('acks')).some((a) => a.notification_id === pushed.job_id));
}

// The app started with the session signed in, its socket connected and the tooltip saying so.
async function startSignedIn(): Promise<{ app: AppSession; tray: TrayItem }> {
  const app = await e2e.attach();
  await waitForSignedIn(app, email);
  const tray = await TrayItem.of(e2e.desktop.env, app.app!.pid);
  await waitForTooltip(tray, tooltips.connected);
  return { app, tray };
}

beforeAll(async () => {
  // A plan with automatic applying: a click on a toast brings the window back.
  await e2e.desktop.service.control('/settings', { subscription: { preset: 'velkor' } });
  const app = await startWithProvider(e2e, 'workos');
  await signInByEmail(app, e2e.desktop.service, { email, purpose: 'otp' });
  await app.end();
}, 90_000);

it('toasts a posting pushed to the hidden window with its title, text and cached logo; a click shows and focuses the window and opens nothing', async () => {
  const { service, notifications, browser } = e2e.desktop;
  const { app } = await startSignedIn();
  await hide(app);

  const pushed = await push(`Socket Engineer ${Date.now()}`);
  const { data } = pushed.message;
  await notifications.waitForDisplayed(1);
  await e2e.shot(null, 'toast-of-hidden-window');
  await waitForAck(pushed);

  await notifications.invokeDefault(0);
  const [window] = await waitFor('the window to show again', async () => {
    const shown = await e2e.desktop.visibleWindows(appConfig.productName);
    return shown.length === 1 ? shown : undefined;
  });
  await waitFor('the window to have the focus', async () => {
    const { stdout } = await run('xdotool', ['getwindowfocus'], { env: e2e.desktop.env, timeout: 10_000 });
    return stdout.trim() === window!.id;
  });
  await service.waitForRequest(`/api/notifications/${pushed.notification_id}/read`, 'api');
  expect(await browser.addresses()).not.toContain(data.job_url);

  await notifications.closeAll();
  const shown = (await notifications.history()).find((n) => n.summary === data.title);
  expect(shown).toMatchObject({ appname: appConfig.productName, body: `${data.subtitle} \u2022 ${data.body}` });
  // The logo as the logo host serves it, kept under the app data folder's "logos".
  const logos = join(e2e.desktop.env.XDG_DATA_HOME!, appConfig.identifier, 'logos');
  expect(dirname(shown!.iconPath)).toBe(logos);
  expect(basename(shown!.iconPath)).toMatch(/acme\.png$/);
  const served = Buffer.from(await (await fetch(data.logo_url)).arrayBuffer());
  expect(served.length).toBeGreaterThan(0);
  expect(readFileSync(shown!.iconPath).equals(served)).toBe(true);
  await e2e.shot(app, 'window-after-click');
});

// The long one: the watchdog waits for real, and the window stays hidden a
// minute meanwhile. WebKit's timer throttling of hidden pages is off, so the
// page's timers and its toasts carry on while the window is hidden.
it('while hidden a minute: reconnects a cut socket (1006) with back-off, gives up one whose pings go unanswered 35 to 45 s after it opened, and still toasts a posting pushed then', async () => {
  const { service, notifications } = e2e.desktop;
  const { app, tray } = await startSignedIn();
  const hiddenAt = await hide(app);

  // Cut by the server, again and again: the delay doubles from 1 s, the tooltip telling the attempt.
  const cutAndReconnect = async (attempt: number): Promise<Client> => {
    const cut = Date.now();
    await service.control('/ws/drop', { terminate: true, email });
    await waitForTooltip(tray, tooltips.reconnecting(attempt));
    const again = await waitFor(`a socket after cut ${attempt}`, () => socketOpenedAfter(cut), 15_000, 50);
    // The base delay plus up to 30 % jitter; the token and the device id come first.
    const base = 1_000 * 2 ** (attempt - 1);
    const delay = Date.parse(again.connected_at) - cut;
    expect(delay).toBeGreaterThanOrEqual(base);
    expect(delay).toBeLessThan(base * 1.3 + 1_500);
    await waitForTooltip(tray, tooltips.connected);
    return again;
  };
  await cutAndReconnect(1);
  await cutAndReconnect(2);

  // A socket opened while the service answers no ping.
  await service.control('/settings', { ws_answer_pings: false });
  try {
    const silent = await cutAndReconnect(3);
    const gaveUpAt = await waitFor('the app to give up the silent socket', async () =>
      ((await tooltipOf(tray)) === tooltips.reconnecting(4) ? Date.now() : undefined), 60_000, 100);
    const silence = gaveUpAt - Date.parse(silent.connected_at);
    expect(silence).toBeGreaterThan(35_000);
    expect(silence).toBeLessThan(45_500);
  } finally {
    await service.control('/settings', { ws_answer_pings: true });
  }
  await waitForTooltip(tray, tooltips.connected, 20_000);

  await sleep(Math.max(0, hiddenAt + 60_000 - Date.now()));
  expect(await e2e.desktop.visibleWindows(appConfig.productName)).toHaveLength(0);
  await notifications.closeAll();
  const pushed = await push(`Hidden Minute Engineer ${Date.now()}`);
  await notifications.waitForDisplayed(1);
  await waitForAck(pushed);
}, 120_000);
