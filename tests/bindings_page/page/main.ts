// Makes one call of each module through the front end's bindings in a real
// web view, then hands every outcome to the host program, which prints it.
import { app, emit, fs, getCurrentWindow, invoke, listen, path } from '../../../web/src/native/index';

type Outcome = { ok: true; value: unknown } | { ok: false; error: string };
const results: Record<string, Outcome> = {};

async function record(name: string, step: () => Promise<unknown>): Promise<void> {
  try {
    const value = await step();
    results[name] = { ok: true, value: value === undefined ? null : value };
  } catch (error) {
    results[name] = { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
}

async function main(): Promise<void> {
  await record('app.name', () => app.getName());
  await record('app.version', () => app.getVersion());

  const data = await path.appDataDir().catch(() => '');
  await record('path.appDataDir', async () => data);
  const logos = await path.join(data, 'logos');
  await record('path.join', async () => logos);
  await record('fs.mkdir', () => fs.mkdir(logos, { recursive: true }));
  await record('fs.writeFile', () => fs.writeFile(`${logos}/acme.png`, new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x00, 0xff])));
  await record('fs.exists', () => fs.exists(`${logos}/acme.png`));
  await record('fs.readFile', () => invoke('plugin:fs|read_file', { path: `${logos}/acme.png` }));
  await record('fs.escape', () => fs.writeTextFile(`${logos}/../../escape.txt`, 'x'));

  await record('event.roundTrip', async () => {
    let heard: (payload: unknown) => void = () => {};
    const arrived = new Promise((resolve) => (heard = resolve));
    const unlisten = await listen('bindings-page', (event) => heard(event.payload));
    await emit('bindings-page', { n: 1 });
    const payload = await arrived;
    unlisten();
    return payload;
  });

  const current = getCurrentWindow();
  await record('window.isVisible', () => current.isVisible());
  await record('window.close', async () => {
    let heard: (name: string) => void = () => {};
    const requested = new Promise<string>((resolve) => (heard = resolve));
    const unlisten = await current.onCloseRequested((event) => heard(event.event));
    await current.close();
    const name = await requested;
    unlisten();
    return { requested: name, visibleAfter: await current.isVisible() };
  });
  await record('window.show', async () => {
    await current.show();
    return current.isVisible();
  });

  await invoke('report_results', { results });
}

void main();
