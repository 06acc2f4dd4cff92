// `make e2e-shell`: the end-to-end tests' desktop for a person. Starts it,
// opens a shell with its environment, and ends it when the shell ends.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { Desktop } from './desktop.ts';
import { appBinary, repoRoot, shotsFolder } from './paths.ts';

const app = appBinary();
const desktop = await Desktop.start();
const { origins } = desktop.service;
const shot = join(shotsFolder, 'by-hand.png');
const wayland = desktop.mode === 'wayland';
const dunst = desktop.notifications.daemon === 'dunst';
process.stdout.write(`A throwaway desktop is running (everything in ${desktop.root}, gone when the shell ends):
  display ${wayland ? `sway at ${desktop.env.WAYLAND_DISPLAY}` : desktop.env.DISPLAY}, session bus ${desktop.env.DBUS_SESSION_BUS_ADDRESS}
  ${dunst ? 'dunst' : 'a notification service that hands over activation tokens'}, a tray watcher, the test browser (addresses in ${join(desktop.browser.folder, 'addresses.log')})
  stand-in service ${origins.api} (control ${origins.control}), log ${desktop.service.process.log}
Start the app:         "$TALVEXIA_APP" &        (add --automation to drive it with WebKitWebDriver)
Take a screenshot:     mkdir -p ${shotsFolder} && ${wayland ? 'grim' : 'import -window root'} ${shot}
${dunst ? 'Notifications:         dunstctl count; dunstctl history' : ''}
Leave with "exit".
`);

// Ctrl+C belongs to the shell and what runs in it.
for (const signal of ['SIGINT', 'SIGQUIT'] as const) process.on(signal, () => undefined);
const shell = spawn(process.env.SHELL || 'bash', [], {
  stdio: 'inherit',
  cwd: repoRoot,
  env: { ...desktop.env, TALVEXIA_APP: app, PS1: '(talvexia-e2e) \\w \\$ ' },
});
const ended = new Promise<void>((resolve) => shell.on('exit', () => resolve()));
for (const signal of ['SIGTERM', 'SIGHUP'] as const) process.on(signal, () => shell.kill(signal));
await ended;
await desktop.stop();
