// The harness itself: when the app cannot start, the session fails in time,
// saying why, instead of hanging the run; a screenshot is of the page as it is.
import { describe, expect, it } from 'vitest';
import { useDesktop } from '../src/scenario.ts';
import { pixel } from '../src/screen-capture.ts';

const e2e = useDesktop();
// Whichever display the desktop runs: neither the X one nor the Wayland one is there.
const noDisplay = { DISPLAY: ':65000', WAYLAND_DISPLAY: 'wayland-65000' };
const appSays = /cannot open the display/;

describe('an app that dies at start', () => {
  it('fails an attach at once with the app\'s output', async () => {
    await expect(e2e.attach({ env: noDisplay })).rejects.toThrow(appSays);
  });

  it('fails a launch at the session time-out with the driver\'s log, which holds the app\'s output', async () => {
    const failure = e2e.launch({ env: noDisplay, sessionTimeoutMs: 3_000 });
    await expect(failure).rejects.toThrow(/timed out after 3000 ms: a WebDriver session/);
    await expect(failure).rejects.toThrow(appSays);
  });
});

describe('a screenshot', () => {
  it('shows what the page changed just before it', async () => {
    const app = await e2e.launch();
    await app.waitForPage();
    for (const colour of ['rgb(255, 0, 0)', 'rgb(0, 0, 255)', 'rgb(0, 128, 0)', 'rgb(255, 255, 0)']) {
      await app.script('document.body.style.background = arguments[0]; document.querySelector("#root").style.display = "none";', colour);
      const file = await e2e.shot(app, 'colour');
      expect(await pixel(file, 5, 5)).toBe(colour);
    }
  });
});
