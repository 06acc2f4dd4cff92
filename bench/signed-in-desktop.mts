// The start-up benchmark's desktop: the end-to-end suites' throwaway desktop
// (X server, private bus, stand-in service) with a user signed in by the
// mailed code. Prints one JSON line, the desktop's environment, once the
// signed-in home is ready, and keeps the desktop up until stdin closes.
import { AppSession } from '../tests/e2e/src/app.ts';
import { Desktop } from '../tests/e2e/src/desktop.ts';
import type { Scenario } from '../tests/e2e/src/scenario.ts';
import { signInByEmail, startWithProvider } from '../tests/e2e/src/sign-in.ts';

// Another checkout's end-to-end run holds the stand-in's ports for a test file
// at a time, and can take them between the desktop's look and the service's
// start: wait for a later turn.
async function startDesktop(): Promise<Desktop> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await Desktop.start();
    } catch (error) {
      const text = String(error);
      if (attempt >= 6 || !(text.includes('is already in use') || text.includes('to be free'))) throw error;
    }
  }
}

const desktop = await startDesktop();
try {
  const scenario: Scenario = {
    desktop,
    launch: (options) => AppSession.launch(desktop, options),
    attach: (options) => AppSession.attach(desktop, options),
    shot: (session, label) => (session ? session.screenshot(label) : desktop.screenshot(label)),
  };
  const app = await startWithProvider(scenario, 'workos');
  await signInByEmail(app, desktop.service, { email: 'bench@example.test', purpose: 'otp' });
  await app.end();
  process.stdout.write(`${JSON.stringify(desktop.env)}\n`);
  process.stdin.resume();
  await new Promise((done) => process.stdin.on('close', done));
} finally {
  await desktop.stop();
}
