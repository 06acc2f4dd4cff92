// The harness itself when the app cannot start: the session fails in time,
// saying why, instead of hanging the run.
import { describe, expect, it } from 'vitest';
import { useDesktop } from '../src/scenario.ts';

const e2e = useDesktop();
const noDisplay = { DISPLAY: ':65000' };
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
