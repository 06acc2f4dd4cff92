// Push to notification: on the end-to-end desktop, a user signed in by the
// mailed code, the app's window hidden by its close request and its socket
// connected, postings are pushed one at a time from the stand-in. Each is
// timed from the stand-in's write of the frame to the Notify call reaching the
// notification service (the bus monitor's stamp; one machine, one wall
// clock), beside the stand-in's own time from the control request to that
// write. A few pushes first warm the path up and are not counted.
import { appConfig } from '../tests/e2e/src/app-config.ts';
import { waitFor } from '../tests/e2e/src/processes.ts';
import { signInByEmail, startWithProvider } from '../tests/e2e/src/sign-in.ts';
import { scenarioOn, startDesktop } from './e2e-desktop.mts';
import { NotifyMonitor } from './notify-monitor.mts';

const PUSHES = Number(process.env.PUSHES ?? 50);
const WARM_UP = 3;
const EMAIL = 'push.bench@example.test';

interface Pushed {
  job_id: number;
  delivered: number;
  send_ms: number | null;
  written_at_ms: number | null;
}

function spread(values: number[]): [number, number, number] {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
  return [sorted[0]!, median, sorted.at(-1)!];
}

const desktop = await startDesktop();
const { service, notifications } = desktop;
// The test desktop's copy of the page's console to stdout is no part of the shipped app.
delete desktop.env.TALVEXIA_CONSOLE_TO_STDOUT;
let monitor: NotifyMonitor | null = null;
const app = await startWithProvider(scenarioOn(desktop), 'workos').catch(async (error) => {
  await desktop.stop();
  throw error;
});
try {
  await signInByEmail(app, service, { email: EMAIL, purpose: 'otp' });
  // Hidden as a user leaves it: the close request hides the window.
  await app.invoke('plugin:window|close');
  await waitFor('the window to hide', async () => (await desktop.visibleWindows(appConfig.productName)).length === 0);
  await waitFor(`a socket of ${EMAIL}`, async () =>
    (await service.control<{ clients: { email: string }[] }>('/ws/clients')).clients.some((c) => c.email === EMAIL));
  monitor = await NotifyMonitor.start(desktop);

  const latencies: number[] = [];
  const sends: number[] = [];
  for (let i = 0; i < WARM_UP + PUSHES; i++) {
    const title = `Bench posting ${i + 1}`;
    const pushed = await service.control<Pushed>('/push', { title, company: 'acme', email: EMAIL });
    if (pushed.delivered !== 1 || pushed.written_at_ms === null || pushed.send_ms === null) {
      throw new Error(`push ${i + 1} reached ${pushed.delivered} sockets of ${EMAIL}, not one`);
    }
    const notify = await monitor.waitForNotify(title);
    // The whole road is done before the next push: the ack, and the toast gone from the screen.
    await waitFor(`the ack of job ${pushed.job_id}`, async () =>
      (await service.records<{ notification_id: number }>('acks')).some((a) => a.notification_id === pushed.job_id), 15_000, 10);
    await notifications.closeAll();
    if (i >= WARM_UP) {
      latencies.push(notify.atMs - pushed.written_at_ms);
      sends.push(pushed.send_ms);
    }
  }

  const figure = spread(latencies);
  const reference = spread(sends);
  console.log(`${''.padEnd(28)}${'figure'.padStart(10)}${'reference'.padStart(10)} ${''.padEnd(6)}  figure/reference`);
  ['min', 'median', 'max'].forEach((name, k) => {
    const ratio = reference[k]! > 0 ? (figure[k]! / reference[k]!).toFixed(1).padStart(5) : '  (reference at zero)';
    console.log(`${`push → Notify, ${name}`.padEnd(28)}${figure[k]!.toFixed(2).padStart(10)}${reference[k]!.toFixed(2).padStart(10)} ${'ms'.padEnd(6)}  ${ratio}`);
  });
  console.log(`pushes: ${PUSHES} after ${WARM_UP} warm-up, one at a time; figure: the stand-in's write of the frame to the ` +
    'Notify call on the session bus (bus monitor\'s stamps); reference: the stand-in\'s own time from the control request ' +
    'to that write; signed in, window hidden');
} finally {
  await monitor?.stop();
  await app.end();
  await desktop.stop();
}
