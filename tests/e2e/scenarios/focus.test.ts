// The window brought forward while another program's window has the focus,
// signed in with a plan that applies automatically: by a click on its toast
// and by a second launch. On Wayland only the activation token that the
// notification daemon or the launcher hands over lets a window take the
// focus. And the tray's right click: the menu pops up on X11, while on
// Wayland, where the host draws the exported menu, it opens no window.
import { beforeAll, expect, it } from 'vitest';
import { type AppSession, secondLaunch } from '../src/app.ts';
import { appConfig } from '../src/app-config.ts';
import { sleep, waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { signInWithPlan, waitForSignedIn } from '../src/sign-in.ts';
import { TrayItem } from '../src/tray.ts';
import { activationToken } from '../src/wayland-activation.ts';

const e2e = useDesktop();
const email = `focus.${Date.now()}@example.test`;

beforeAll(() => signInWithPlan(e2e, email, 'velkor'), 90_000);

function waitForFocus(what: string, id: string): Promise<boolean> {
  return waitFor(what, async () => (await e2e.desktop.display.focusedWindow()) === id);
}

// The app signed in, its window shown, and another program's window in front with the focus.
async function startBehindAnotherWindow(): Promise<{ app: AppSession; window: string }> {
  const app = await e2e.attach();
  await waitForSignedIn(app, email);
  const [window] = await waitFor('the window to show', async () => {
    const shown = await e2e.desktop.visibleWindows(appConfig.productName);
    return shown.length === 1 ? shown : undefined;
  });
  const other = await e2e.desktop.openWindow(`Working ${Date.now()}`);
  await e2e.desktop.display.focus(other);
  await waitForFocus('the other window to have the focus', other);
  return { app, window: window!.id };
}

it('a click on a toast brings the window forward with the focus', async () => {
  const { app, window } = await startBehindAnotherWindow();
  const tray = await TrayItem.of(e2e.desktop.env, app.app!.pid);
  await waitFor('the socket to connect', async () =>
    ((await tray.property('ToolTip')) as unknown[])[2] === 'Talvexia \u2014 Connected');
  const { notifications, service } = e2e.desktop;
  const pushed = await service.control<{ delivered: number }>('/push', { title: `Focus ${Date.now()}`, company: 'acme', email });
  expect(pushed.delivered).toBeGreaterThan(0);
  await notifications.waitForDisplayed(1);

  await notifications.invokeDefault(0);
  await waitForFocus('the app\'s window to have the focus', window);
  await e2e.shot(null, 'focused-by-the-click');
  await notifications.closeAll();
});

it('a second launch brings the running window forward with the focus its launcher handed over', async () => {
  const { window } = await startBehindAnotherWindow();
  const env = e2e.desktop.mode === 'wayland' ? { XDG_ACTIVATION_TOKEN: await activationToken(e2e.desktop.env) } : {};
  const second = await secondLaunch(e2e.desktop, [], 20_000, env);
  expect(second.exit).toEqual({ code: 0, signal: null });
  await waitForFocus('the app\'s window to have the focus', window);
});

it('the tray\'s right click pops the menu up on X11 and opens no window on Wayland', async () => {
  const app = await e2e.launch();
  await app.waitForPage();
  const tray = await TrayItem.of(e2e.desktop.env, null);
  const { display } = e2e.desktop;
  await waitFor('the window to show', async () => (await display.visibleWindows(appConfig.productName)).length === 1);
  const before = await display.toplevels();
  await tray.contextMenu(600, 10);
  if (display.mode === 'x11') {
    await waitFor('the menu to pop up', async () => (await display.toplevels()).length > before.length);
  } else {
    // Nothing to wait for: give a window the time to map, then look.
    await sleep(1_500);
    expect(await display.toplevels()).toEqual(before);
  }
  await e2e.shot(null, 'after-the-right-click');
});
