// The app's own end and what outlives it, on a desktop of this file's own; the
// app started by us and the driver attached, so that its exit code is ours to see.
import { describe, expect, it } from 'vitest';
import { useDesktop } from '../src/scenario.ts';
import { TrayItem } from '../src/tray.ts';

const e2e = useDesktop();

async function quitFromTray(app: Awaited<ReturnType<typeof e2e.attach>>): Promise<void> {
  const tray = await TrayItem.of(e2e.desktop.env, app.app!.pid);
  await tray.clickMenu('Quit');
  expect(await app.waitForAppExit()).toEqual({ code: 0, signal: null });
}

describe('the app\'s end', () => {
  it('"Quit" in the tray menu ends the process with code 0', async () => {
    const app = await e2e.attach();
    await app.waitForPage();
    await quitFromTray(app);
  });

  it('keeps what the page put in local storage across a quit and a new start', async () => {
    const mark = `kept-${Date.now()}`;
    const first = await e2e.attach();
    await first.waitForPage();
    await first.script('localStorage.setItem("e2e-mark", arguments[0]);', mark);
    await quitFromTray(first);

    const second = await e2e.launch();
    await second.waitForPage();
    expect(await second.script('return localStorage.getItem("e2e-mark")')).toBe(mark);
  });
});
