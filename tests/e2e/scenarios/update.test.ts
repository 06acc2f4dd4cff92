// The self-update in the real app against the stand-in: with the window
// hidden the app installs a newer signed release by itself and restarts into
// it; a package that does not match its signature is refused and the program
// stays as it was. The app runs from a copy of the build, as the update
// replaces the program file. The "newer release" is that same build with the
// version in its built-in configuration raised: the program reports the
// version it finds there (the updater's user agent carries it).
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { expect, it } from 'vitest';
import { appConfig } from '../src/app-config.ts';
import type { AppSession } from '../src/app.ts';
import { appBinary } from '../src/paths.ts';
import { sleep, waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { signInByEmail, startWithProvider, waitForSignedIn } from '../src/sign-in.ts';

const e2e = useDesktop();
const run = promisify(execFile);

const email = `update.${Date.now()}@example.test`;
const NEXT = (() => {
  const [major, minor, patch] = appConfig.version.split('.').map(Number);
  return `${major}.${minor}.${patch! + 1}`;
})();
const userAgent = (version: string) => `${appConfig.productName}/${version}`;

// The build with NEXT as its version: the one place the program keeps it.
function nextRelease(folder: string): string {
  const build = readFileSync(appBinary());
  const from = Buffer.from(`"version": "${appConfig.version}",`);
  const to = Buffer.from(`"version": "${NEXT}",`);
  expect(to.length).toBe(from.length);
  const at = build.indexOf(from);
  expect(at).toBeGreaterThan(-1);
  expect(build.indexOf(from, at + 1)).toBe(-1);
  to.copy(build, at);
  const file = join(folder, `talvexia-${NEXT}`);
  writeFileSync(file, build, { mode: 0o755 });
  return file;
}

function installCopy(): string {
  const folder = join(e2e.desktop.root, `installed-${Date.now()}`);
  mkdirSync(folder, { recursive: true });
  const program = join(folder, 'talvexia');
  copyFileSync(appBinary(), program);
  return program;
}

async function manifestChecks(agent: string, since = 0): Promise<number> {
  const checks = await e2e.desktop.service.records('requests', { path: '/latest.json', origin: 'updates' });
  return checks.filter((c) => c.seq > since && c.headers['user-agent'] === agent).length;
}

// The app from `program`, signed in, its window hidden by its close request.
async function startHidden(program: string): Promise<AppSession> {
  const app = await e2e.attach({ binary: program });
  await waitForSignedIn(app, email);
  await app.invoke('plugin:window|close');
  await waitFor('the window to hide', async () => (await e2e.desktop.visibleWindows('Talvexia')).length === 0);
  return app;
}

it('signs in once for the file', async () => {
  const { service } = e2e.desktop;
  await service.control('/settings', { subscription: { preset: 'alerts' } });
  const app = await startWithProvider(e2e, 'workos');
  await signInByEmail(app, service, { email, purpose: 'otp' });
});

it('refuses a package that does not match its signature and leaves the program as it was', async () => {
  const { service } = e2e.desktop;
  const program = installCopy();
  const before = readFileSync(program);
  await service.control('/update', { version: NEXT, package_path: nextRelease(e2e.desktop.root) });
  // Changed after signing: one byte in the middle of the published package.
  const published = join(service.origins.data_dir, 'updates', `talvexia-${NEXT}-linux-x86_64`);
  const bytes = readFileSync(published);
  bytes[bytes.length >> 1]! ^= 0xff;
  writeFileSync(published, bytes);
  await service.control('/records', undefined, 'DELETE');

  const app = await startHidden(program);
  // Gone if the page reloads or the program restarts.
  await app.script('window.__e2eMarker = 1;');
  await service.waitForRequest(`/packages/talvexia-${NEXT}-linux-x86_64`, 'updates', 20_000);
  await waitFor('the app to refuse the package', () =>
    app.appLog().includes(`update ${NEXT} not installed: The update's signature is not valid`), 15_000);
  // A restart would follow the install at once.
  await sleep(1_000);
  expect(await app.script('return window.__e2eMarker ?? null;')).toBe(1);
  expect(app.app!.running()).toBe(true);
  expect(readFileSync(program).equals(before)).toBe(true);
  expect(await manifestChecks(userAgent(NEXT))).toBe(0);
});

it('offers a newer release in the banner, installing nothing, while the user looks at the window', async () => {
  const { service, env } = e2e.desktop;
  const program = installCopy();
  const before = readFileSync(program);
  await service.control('/update', { version: NEXT, package_path: nextRelease(e2e.desktop.root) });
  await service.control('/records', undefined, 'DELETE');

  const app = await e2e.attach({ binary: program });
  await waitForSignedIn(app, email);
  const [window] = await e2e.desktop.visibleWindows(appConfig.productName);
  await run('xdotool', ['windowfocus', '--sync', window!.id], { env, timeout: 10_000 });
  await app.waitForDom(`document.querySelector('[role="status"]')?.innerText.includes(${JSON.stringify(`${appConfig.productName} v${NEXT} is available`)})`, 20_000);
  await e2e.shot(app, 'update-prompt');
  expect(await app.script('return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Update Now");')).toBe(true);
  expect(await service.records('requests', { path: `/packages/talvexia-${NEXT}-linux-x86_64`, origin: 'updates' })).toHaveLength(0);
  expect(readFileSync(program).equals(before)).toBe(true);
});

it('installs a newer release by itself while the window is hidden and restarts into it', async () => {
  const { service } = e2e.desktop;
  const program = installCopy();
  const release = nextRelease(e2e.desktop.root);
  await service.control('/update', { version: NEXT, package_path: release });
  await service.control('/records', undefined, 'DELETE');

  const app = await startHidden(program);
  await service.waitForRequest(`/packages/talvexia-${NEXT}-linux-x86_64`, 'updates', 20_000);
  // The restarted program checks for updates as the new version.
  await waitFor(`a check from ${userAgent(NEXT)}`, async () => (await manifestChecks(userAgent(NEXT))) > 0, 20_000);
  expect(app.app!.running()).toBe(true);
  expect(readFileSync(program).equals(readFileSync(release))).toBe(true);
});
