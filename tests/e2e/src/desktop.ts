// A throwaway desktop: fresh home and XDG folders in a temporary folder, a
// private runtime folder, a display (an X server, Xvfb, or a Wayland
// compositor, sway: see display.ts), a private session bus, a notification
// daemon (dunst; on Wayland one that hands over activation tokens), a fake
// tray watcher, the stand-in service and a test browser as the default one.
// Everything it starts it ends, by process group.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { nameHasOwner } from './bus.ts';
import { TestBrowser } from './browser.ts';
import { type DesktopDisplay, type DesktopWindow, type DisplayMode, displayMode, type Spawn } from './display.ts';
import { Notifications } from './notifications.ts';
import { appBinary, e2eRoot } from './paths.ts';
import { Child, firstLine, GiveUp, waitFor } from './processes.ts';
import { shotFile } from './screen-capture.ts';
import { StandIn } from './service.ts';
import { SwayDisplay } from './sway-display.ts';
import { X11Display } from './x11-display.ts';

// What the machine's own session would leak into the desktop.
const FOREIGN = /^(DISPLAY|WAYLAND_DISPLAY|XAUTHORITY|DBUS_|XDG_|WEBKIT_|SESSION_MANAGER|DESKTOP_SESSION|GNOME_|KDE_)/;

const DUNSTRC = `[global]
    history_length = 100
# Nothing leaves the screen by itself: tests act on notifications or close them.
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
`;

export class Desktop {
  readonly env: NodeJS.ProcessEnv;
  readonly logs: string;
  readonly notifications: Notifications;
  readonly browser: TestBrowser;
  readonly mode: DisplayMode;
  service!: StandIn;
  #display: DesktopDisplay | null = null;
  #children: Child[] = [];
  #logs = 0;

  private constructor(readonly root: string) {
    this.mode = displayMode();
    const home = join(root, 'home');
    const runtime = join(root, 'runtime');
    this.logs = join(root, 'logs');
    for (const folder of [home, this.logs, runtime]) mkdirSync(folder, { recursive: true });
    chmodSync(runtime, 0o700);
    const env: NodeJS.ProcessEnv = {};
    for (const [key, value] of Object.entries(process.env)) if (!FOREIGN.test(key)) env[key] = value;
    Object.assign(env, {
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_STATE_HOME: join(home, '.local/state'),
      XDG_RUNTIME_DIR: runtime,
      NO_AT_BRIDGE: '1',
      LANG: process.env.LANG || 'C.UTF-8',
      TALVEXIA_CONSOLE_TO_STDOUT: '1', // the page's console lands in the app's log
    });
    this.env = env;
    // On Wayland TALVEXIA_E2E_NOTIFICATIONS=dunst draws the toasts on the screen
    // (through layer-shell) instead, but its clicks can raise no window there.
    const dunst = this.mode === 'x11' || process.env.TALVEXIA_E2E_NOTIFICATIONS === 'dunst';
    this.notifications = new Notifications(env, dunst ? 'dunst' : 'activating');
    this.browser = TestBrowser.install(join(root, 'browser'), env.XDG_DATA_HOME!, env.XDG_CONFIG_HOME!);
  }

  static async start(): Promise<Desktop> {
    const desktop = new Desktop(mkdtempSync(join(tmpdir(), 'talvexia-e2e-')));
    try {
      await desktop.startServers();
    } catch (error) {
      await desktop.stop();
      throw error;
    }
    return desktop;
  }

  // A log file of its own for each program started in the desktop.
  newLog(name: string): string {
    return join(this.logs, `${++this.#logs}-${name}.log`);
  }

  private spawn: Spawn = (name, argv, options = {}) => {
    const child = new Child(name, argv, { env: options.env ?? this.env, log: this.newLog(name), extraPipes: options.extraPipes });
    this.#children.push(child);
    return child;
  };

  get display(): DesktopDisplay {
    if (!this.#display) throw new Error('the display did not start');
    return this.#display;
  }

  private async startServers(): Promise<void> {
    this.#display = await (this.mode === 'wayland' ? SwayDisplay : X11Display).start(this.spawn);
    Object.assign(this.env, this.#display.env);

    // The display is set before the bus starts, so that what it starts can open it.
    const busSocket = join(this.env.XDG_RUNTIME_DIR!, 'bus');
    const bus = this.spawn('dbus', ['dbus-daemon', '--session', '--nofork', '--nopidfile',
      `--address=unix:path=${busSocket}`, '--print-address=3'], { extraPipes: 1 });
    this.env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus.pipes[0]!, 'the session bus to give its address', 15_000);

    const dunstrc = join(this.root, 'dunstrc');
    writeFileSync(dunstrc, DUNSTRC);
    const daemon = this.notifications.daemon === 'dunst'
      ? this.spawn('dunst', ['dunst', '-config', dunstrc])
      : this.spawn('notifications', ['/usr/bin/python3', join(e2eRoot, 'desktop/activating-notifications.py')]);
    await this.waitForName('org.freedesktop.Notifications', daemon);
    const watcher = this.spawn('watcher', ['/usr/bin/python3', join(e2eRoot, 'desktop/fake-watcher.py')]);
    await this.waitForName('org.kde.StatusNotifierWatcher', watcher);

    // Signs updates with the key whose public half the test build carries.
    const updateKey = join(dirname(appBinary()), 'keys/local-update.key');
    this.service = await StandIn.start(this.root, this.env, updateKey);
  }

  private waitForName(name: string, owner: Child): Promise<boolean> {
    return waitFor(`${owner.name} to take ${name}`, async () => {
      if (!owner.running()) throw new GiveUp(`${owner.name} ended:\n${owner.output()}`);
      return nameHasOwner(this.env, name);
    }, 15_000);
  }

  // The mapped top-level windows titled exactly `title`, with their sizes.
  visibleWindows(title: string): Promise<DesktopWindow[]> {
    return this.display.visibleWindows(title);
  }

  // Another program's window, titled `title`, shown on the desktop; its id.
  async openWindow(title: string): Promise<string> {
    const window = this.spawn(`window ${title}`, ['/usr/bin/python3', join(e2eRoot, 'desktop/other-window.py'), title]);
    const [shown] = await waitFor(`the window "${title}" to show`, async () => {
      if (!window.running()) throw new GiveUp(`it ended:\n${window.output()}`);
      const found = await this.visibleWindows(title);
      return found.length === 1 ? found : undefined;
    });
    return shown!.id;
  }

  // A picture of one window (by id) or of the whole screen into build/e2e-shots/; its path.
  async captureWindow(windowId: string | null, name: string): Promise<string> {
    const file = shotFile(name);
    await this.display.capture(file, windowId);
    return file;
  }

  screenshot(name: string): Promise<string> {
    return this.captureWindow(null, name);
  }

  async stop(): Promise<void> {
    this.browser.stop();
    await this.service?.stop();
    for (const child of this.#children.reverse()) await child.stop();
    this.#children = [];
    await this.#display?.stop();
    rmSync(this.root, { recursive: true, force: true });
  }
}
