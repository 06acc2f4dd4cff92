// The start-up benchmark's desktop: the end-to-end suites' throwaway desktop
// with a user signed in by the mailed code. Prints one JSON line, the
// desktop's environment, once the signed-in home is ready, and keeps the
// desktop up until stdin closes.
import { signInByEmail, startWithProvider } from '../tests/e2e/src/sign-in.ts';
import { scenarioOn, startDesktop } from './e2e-desktop.mts';

const desktop = await startDesktop();
try {
  const app = await startWithProvider(scenarioOn(desktop), 'workos');
  await signInByEmail(app, desktop.service, { email: 'bench@example.test', purpose: 'otp' });
  await app.end();
  process.stdout.write(`${JSON.stringify(desktop.env)}\n`);
  process.stdin.resume();
  await new Promise((done) => process.stdin.on('close', done));
} finally {
  await desktop.stop();
}
