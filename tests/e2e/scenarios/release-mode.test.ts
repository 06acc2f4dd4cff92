// The app started as `make run` starts it, with nothing of WebDriver, and
// checked through what a user has: its window on the screen and painted, its
// tray item, the README's push shown as a notification, and "Quit".
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { beforeAll, expect, it } from 'vitest';
import { readmeCommand } from '../../../tools/local-service/src/readme.ts';
import { appConfig } from '../src/app-config.ts';
import { appBinary } from '../src/paths.ts';
import { Child, waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { colourCount } from '../src/screen-capture.ts';
import { signInByEmail, startWithProvider } from '../src/sign-in.ts';
import { TrayItem } from '../src/tray.ts';

const run = promisify(execFile);
const e2e = useDesktop();
const email = `release.${Date.now()}@example.test`;
const window = appConfig.app.windows[0]!;

// Signed in once by a driven app: the session lives on into the plain start.
beforeAll(async () => {
  const app = await startWithProvider(e2e, 'workos');
  await signInByEmail(app, e2e.desktop.service, { email, purpose: 'otp' });
  await app.end();
}, 90_000);

it('shows and paints its window, registers its tray item, shows the README\'s push as a notification and ends with code 0 on "Quit"', async () => {
  const { env, notifications } = e2e.desktop;
  const plainEnv = { ...env };
  delete plainEnv.TALVEXIA_CONSOLE_TO_STDOUT;
  const app = new Child('app', [appBinary()], { env: plainEnv, log: e2e.desktop.newLog('app') });
  try {
    const [shown] = await waitFor(`the window "${window.title}" on the screen`, async () => {
      const found = await e2e.desktop.visibleWindows(window.title);
      return found.length === 1 ? found : undefined;
    }, 20_000);
    expect([shown!.width, shown!.height]).toEqual([window.width, window.height]);
    // A blank window has one colour; the painted page, with its text and shades, hundreds.
    await waitFor('the window to paint', async () =>
      (await colourCount(await e2e.desktop.captureWindow(shown!.id, 'release-mode--window'))) > 100, 20_000, 250);

    const tray = await TrayItem.of(env, app.pid);
    await waitFor('the tray tooltip to say the socket is connected', async () => {
      const [, , title] = (await tray.property('ToolTip')) as [string, unknown[], string, string];
      return title === `${appConfig.productName} \u2014 Connected`;
    }, 20_000);

    // The port in the command is the stand-in's own in this desktop's network.
    const { stdout } = await run('sh', ['-c', readmeCommand('/__control/push')], { env, timeout: 15_000 });
    const pushed = JSON.parse(stdout) as { delivered: number; message: { data: { title: string; company_name: string } } };
    expect(pushed.delivered).toBe(1);
    await notifications.waitForDisplayed(1);
    await e2e.desktop.screenshot('release-mode--notification');
    await notifications.closeAll();
    const toast = (await notifications.history()).find((n) => n.summary === pushed.message.data.title);
    expect(toast).toMatchObject({ appname: appConfig.productName });
    expect(toast!.body).toContain('Acme');

    await tray.clickMenu('Quit');
    expect(await app.waitForExit(15_000)).toEqual({ code: 0, signal: null });
  } finally {
    await app.stop();
  }
});
