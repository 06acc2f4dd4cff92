// A throwaway desktop: fresh home and XDG folders in a temporary folder, a
// private runtime folder, an X server (Xvfb) on a free display, a private
// session bus, dunst, a fake tray watcher, the stand-in service and a test
// browser as the default one. Everything it starts it ends, by process group.
import { execFile } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { nameHasOwner } from './bus.ts';
import { TestBrowser } from './browser.ts';
import { Notifications } from './notifications.ts';
import { appBinary, e2eRoot } from './paths.ts';
import { Child, firstLine, GiveUp, waitFor } from './processes.ts';
import { captureX, shotFile } from './screen-capture.ts';
import { StandIn } from './service.ts';
import { claimDisplay, type DisplayClaim } from './x-display.ts';

const run = promisify(execFile);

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
  service!: StandIn;
  #children: Child[] = [];
  #display: DisplayClaim | null = null;
  #logs = 0;

  private constructor(readonly root: string) {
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
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      LANG: process.env.LANG || 'C.UTF-8',
      TALVEXIA_CONSOLE_TO_STDOUT: '1', // the page's console lands in the app's log
    });
    this.env = env;
    this.notifications = new Notifications(env);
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

  private spawn(name: string, argv: string[], extraPipes = 0): Child {
    const child = new Child(name, argv, { env: this.env, log: this.newLog(name), extraPipes });
    this.#children.push(child);
    return child;
  }

  private async startServers(): Promise<void> {
    // Xvfb writes the display's number to fd 3 once it takes clients.
    this.#display = claimDisplay();
    const display = `:${this.#display.number}`;
    const x = this.spawn('xvfb', ['Xvfb', display, '-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'], 1);
    await firstLine(x.pipes[0]!, 'Xvfb to take clients', 15_000);
    this.env.DISPLAY = display;

    // DISPLAY is set before the bus starts, so that what it starts can open it.
    const busSocket = join(this.env.XDG_RUNTIME_DIR!, 'bus');
    const bus = this.spawn('dbus', ['dbus-daemon', '--session', '--nofork', '--nopidfile',
      `--address=unix:path=${busSocket}`, '--print-address=3'], 1);
    this.env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus.pipes[0]!, 'the session bus to give its address', 15_000);

    const dunstrc = join(this.root, 'dunstrc');
    writeFileSync(dunstrc, DUNSTRC);
    const dunst = this.spawn('dunst', ['dunst', '-config', dunstrc]);
    await this.waitForName('org.freedesktop.Notifications', dunst);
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

  // The mapped X windows titled exactly `title`, with their sizes.
  async visibleWindows(title: string): Promise<{ id: string; width: number; height: number }[]> {
    const escaped = title.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&');
    const found = await run('xdotool', ['search', '--onlyvisible', '--name', `^${escaped}$`], { env: this.env, timeout: 10_000 })
      .then(({ stdout }) => stdout.split('\n').filter(Boolean), () => [] as string[]); // no match exits 1
    return Promise.all(found.map(async (id) => {
      const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id], { env: this.env, timeout: 10_000 });
      const value = (key: string) => Number(new RegExp(`^${key}=(\\d+)$`, 'm').exec(stdout)?.[1]);
      return { id, width: value('WIDTH'), height: value('HEIGHT') };
    }));
  }

  // A picture of one window (by id) or of the whole screen into build/e2e-shots/; its path.
  captureWindow(windowId: string, name: string): Promise<string> {
    return captureX(this.env, windowId, shotFile(name));
  }

  screenshot(name: string): Promise<string> {
    return this.captureWindow('root', name);
  }

  async stop(): Promise<void> {
    this.browser.stop();
    await this.service?.stop();
    for (const child of this.#children.reverse()) await child.stop();
    this.#children = [];
    this.#display?.release();
    this.#display = null;
    rmSync(this.root, { recursive: true, force: true });
  }
}
