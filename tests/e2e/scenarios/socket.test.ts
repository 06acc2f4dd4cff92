// The notification socket and its toasts in the real app, signed in by the
// mailed code once for the file (the session lives on across the app's
// starts): a push to the hidden window toasts with the cached logo, a click
// by a user who may apply automatically brings the window back, the tray
// tooltip follows the connection, a socket whose pongs stop is given up, a
// cut socket reconnects with back-off, and a page hidden three minutes still
// pings on time and toasts.
import { readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { beforeAll, expect, it } from 'vitest';
import type { AppSession } from '../src/app.ts';
import { appConfig } from '../src/app-config.ts';
import { sleep, waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import type { RecordedRequest } from '../src/service.ts';
import { signInWithPlan, signOut, waitForSignedIn } from '../src/sign-in.ts';
import { TrayItem } from '../src/tray.ts';

const e2e = useDesktop();
const email = `socket.${Date.now()}@example.test`;
const tooltips = {
  connecting: 'Talvexia \u2014 Connecting',
  connected: 'Talvexia \u2014 Connected',
  reconnecting: (attempt: number) => `Talvexia \u2014 Reconnecting (attempt ${attempt})`,
  disconnected: 'Talvexia \u2014 Disconnected',
};
const PING_MS = 25_000;
// How far off 25 s a ping may come; a throttled page's eighth is a second off.
const PING_SLACK_MS = 400;
const HIDDEN_MS = 180_000;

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

// The socket upgrades the service received after `after` (ms), oldest first.
async function upgradesAfter(after: number): Promise<RecordedRequest[]> {
  return (await e2e.desktop.service.records('requests', { path: '/ws/notifications', origin: 'api' }))
    .filter((r) => Date.parse(r.at) > after);
}

// The times the service received the user's pings after `after` (ms), oldest first.
async function pingsAfter(after: number): Promise<number[]> {
  return (await e2e.desktop.service.records<{ at: string; email: string; message: { type: string } }>('socket_messages'))
    .filter((m) => m.email === email && m.message.type === 'ping')
    .map((m) => Date.parse(m.at))
    .filter((at) => at > after);
}

// The base delay of the attempt plus up to 30 % jitter; the token and the
// device id come first. `early` allows for a start seen late by polling.
function expectBackOff(attempt: number, delay: number, early = 0): void {
  const base = 1_000 * 2 ** (attempt - 1);
  expect(delay, `the delay before attempt ${attempt}`).toBeGreaterThanOrEqual(base - early);
  expect(delay, `the delay before attempt ${attempt}`).toBeLessThan(base * 1.3 + 1_500);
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

// A plan with automatic applying: a click on a toast brings the window back.
beforeAll(() => signInWithPlan(e2e, email, 'velkor'), 90_000);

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
  await waitFor('the window to have the focus', async () => (await e2e.desktop.display.focusedWindow()) === window!.id);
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

// The long one, over three minutes hidden. The socket opened before the hide
// lives on its pings until its eighth: while a page is hidden, WebKit's
// throttling delays a repeating timer from its seventh period on, by up to a
// second and then by a second each period, so a throttled page sends that
// ping a second late. Its pongs stop after the seventh, the watchdog gives it
// up, and the back-off runs before the push.
it('hidden over three minutes: pings every 25 s, gives up a socket 35 to 45 s after its last pong, reconnects with back-off from 1 s, says "Connecting" while the upgrade waits, and still toasts a posting pushed then; after sign-out "Disconnected"', async () => {
  const { service, notifications } = e2e.desktop;
  const { app, tray } = await startSignedIn();
  const hiddenAt = await hide(app);
  const [firstUpgrade] = (await upgradesAfter(0)).slice(-1);
  const firstOpened = Date.parse(firstUpgrade!.at);
  // When each socket ended, in order, the first one's first.
  const endings: number[] = [];

  // The seventh pong is the last one: the eighth ping goes out unanswered.
  const lastPong = await waitFor('the first socket\'s seventh ping', async () =>
    (await pingsAfter(firstOpened))[6], 7 * PING_MS + 10_000, 250);
  await service.control('/settings', { ws_answer_pings: false });
  let gaveUpAt: number;
  try {
    gaveUpAt = await waitFor('the app to give up the silent socket', async () =>
      ((await tooltipOf(tray)) === tooltips.reconnecting(1) ? Date.now() : undefined), 60_000, 100);
    endings.push(gaveUpAt);
    const silence = gaveUpAt - lastPong;
    expect(silence).toBeGreaterThan(35_000);
    expect(silence).toBeLessThan(45_500);
  } finally {
    await service.control('/settings', { ws_answer_pings: true });
  }
  // That socket lived past the stable minute, so the back-off starts again from 1 s.
  const again = await waitFor('a socket after the watchdog', () => socketOpenedAfter(gaveUpAt), 15_000, 50);
  expectBackOff(1, Date.parse(again.connected_at) - gaveUpAt, 250);
  await waitForTooltip(tray, tooltips.connected);

  // Cut by the server (1006), with the next upgrade held: the delay doubles,
  // and the app says "Connecting" until the service answers.
  await service.control('/settings', { ws_hold_upgrades: true });
  try {
    const cut = Date.now();
    endings.push(cut);
    await service.control('/ws/drop', { terminate: true, email });
    await waitForTooltip(tray, tooltips.reconnecting(2));
    const upgrade = await waitFor('the second attempt\'s upgrade', async () => (await upgradesAfter(cut)).at(0), 15_000, 50);
    expectBackOff(2, Date.parse(upgrade.at) - cut);
    await waitForTooltip(tray, tooltips.connecting, 5_000);
    await sleep(1_000);
    expect(await tooltipOf(tray)).toBe(tooltips.connecting);
  } finally {
    await service.control('/settings', { ws_hold_upgrades: false });
  }
  await waitForTooltip(tray, tooltips.connected);

  expect(await e2e.desktop.visibleWindows(appConfig.productName)).toHaveLength(0);
  expect(await app.script('return document.visibilityState')).toBe('hidden');
  await notifications.closeAll();
  const pushedAt = Date.now();
  expect(pushedAt - hiddenAt).toBeGreaterThanOrEqual(HIDDEN_MS);
  endings.push(pushedAt);
  const pushed = await push(`Hidden Three Minutes Engineer ${pushedAt}`);
  await notifications.waitForDisplayed(1);
  await waitForAck(pushed);
  await e2e.shot(null, 'toast-after-three-minutes-hidden');

  // No socket was opened in the span but the two the test caused, and each
  // one pinged every 25 s from its opening to its end.
  const opened = (await upgradesAfter(hiddenAt)).filter((u) => Date.parse(u.at) < pushedAt);
  expect(opened).toHaveLength(2);
  const starts = [firstOpened, ...opened.map((u) => Date.parse(u.at))];
  const pings = await pingsAfter(firstOpened);
  expect(pings.filter((at) => at <= endings[0]!).length).toBeGreaterThanOrEqual(8);
  starts.forEach((start, i) => {
    const end = endings[i]!;
    const marks = [start, ...pings.filter((at) => at > start && at <= end)];
    for (let k = 1; k < marks.length; k++) {
      const gap = marks[k]! - marks[k - 1]!;
      expect(Math.abs(gap - PING_MS), `ping ${k} of socket ${i + 1}, ${gap} ms after the last one or the opening`).toBeLessThan(PING_SLACK_MS);
    }
    expect(end - marks.at(-1)!, `the time from socket ${i + 1}'s last ping to its end`).toBeLessThan(PING_MS + PING_SLACK_MS);
  });

  // Signing out ends the socket on purpose (1000) and leaves it disconnected.
  const closedOnPurpose = () => service.log().split(`socket closed: ${email} (code 1000)`).length - 1;
  const closedBefore = closedOnPurpose();
  await tray.activate();
  await app.waitForDom('document.visibilityState === "visible"');
  await signOut(app);
  await waitForTooltip(tray, tooltips.disconnected);
  await waitFor('the socket to close', async () => (await socketsOfUser()).length === 0);
  await waitFor('the service to see the close with 1000', () => closedOnPurpose() === closedBefore + 1);
  await e2e.shot(app, 'signed-out');
}, 330_000);
