// The app under test driven through WebKitWebDriver, in either of two modes:
// launch (the driver starts the app itself; ending the session kills it) and
// attach (we start the app with an inspector port, the driver attaches; the
// app's own end, and its exit code, stay ours to see).
import { Builder, type WebDriver } from 'selenium-webdriver';
import { appConfig } from './app-config.ts';
import type { Desktop } from './desktop.ts';
import { appBinary } from './paths.ts';
import { Child, type Exit, freePort, GiveUp, portAccepts, waitFor, withTimeout } from './processes.ts';

// The application-info name the app gives the automation session.
const BROWSER_NAME = 'talvexia';
const SESSION_TIMEOUT_MS = 30_000;

export interface StartOptions {
  args?: string[];
  // Another copy of the program than the build's (one an update may replace).
  binary?: string;
  env?: NodeJS.ProcessEnv;
  // How long a session may take to come (it never comes when the app dies at start).
  sessionTimeoutMs?: number;
}

export class AppSession {
  private constructor(
    readonly desktop: Desktop,
    readonly mode: 'launch' | 'attach',
    readonly driver: WebDriver,
    readonly webdriver: Child,
    readonly app: Child | null,
  ) {}

  // The driver starts the app; its output lands in the driver's log.
  static async launch(desktop: Desktop, options: StartOptions = {}): Promise<AppSession> {
    const { webdriver, port } = await startDriver(desktop, [], options.env);
    const driver = await openSession(webdriver, port, {
      browserName: BROWSER_NAME,
      'webkitgtk:browserOptions': { binary: options.binary ?? appBinary(), args: ['--automation', ...(options.args ?? [])] },
    }, null, options.sessionTimeoutMs);
    return new AppSession(desktop, 'launch', driver, webdriver, null);
  }

  // We start the app with an inspector port and the driver attaches to it.
  static async attach(desktop: Desktop, options: StartOptions = {}): Promise<AppSession> {
    const inspector = await freePort();
    const app = new Child('app', [options.binary ?? appBinary(), '--automation', ...(options.args ?? [])], {
      env: { ...desktop.env, ...options.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
      log: desktop.newLog('app'),
    });
    try {
      await waitFor('the app to open its inspector port', () => {
        if (!app.running()) throw new GiveUp(`the app ended at start:\n${app.output()}`);
        return portAccepts(inspector);
      }, options.sessionTimeoutMs ?? SESSION_TIMEOUT_MS);
      const { webdriver, port } = await startDriver(desktop, [`--target=127.0.0.1:${inspector}`], options.env);
      const driver = await openSession(webdriver, port, { browserName: BROWSER_NAME }, app,
        options.sessionTimeoutMs);
      return new AppSession(desktop, 'attach', driver, webdriver, app);
    } catch (error) {
      await app.stop();
      throw error;
    }
  }

  // The app's output so far (in launch mode, with the driver's).
  appLog(): string {
    return (this.app ?? this.webdriver).output();
  }

  script<T>(body: string, ...args: unknown[]): Promise<T> {
    return withTimeout(`script: ${body.slice(0, 60)}`, this.driver.executeScript<T>(body, ...args), 15_000);
  }

  // Runs `body` as an async function in the page (`arguments` as usual); its result.
  asyncScript<T>(body: string, ...args: unknown[]): Promise<T> {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`;
    return withTimeout(`script: ${body.slice(0, 60)}`,
      this.driver.executeAsyncScript<{ value?: T; error?: string }>(wrapped, ...args), 20_000)
      .then((answer) => {
        if (answer.error !== undefined) throw new Error(`in the page: ${answer.error}`);
        return answer.value as T;
      });
  }

  // Waits until the expression `condition` holds in the page; its value.
  waitForDom<T = unknown>(condition: string, timeoutMs = 15_000): Promise<T> {
    return waitFor(`the page to show: ${condition}`, () => this.script<T>(`return (${condition});`), timeoutMs, 50);
  }

  // Waits until the page has loaded and its root shows something.
  waitForPage(timeoutMs = 15_000): Promise<unknown> {
    return this.waitForDom('document.readyState === "complete" && document.querySelector("#root")?.childElementCount > 0',
      timeoutMs);
  }

  // A framework command through the page's bridge, as the front end's bindings call it.
  invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.asyncScript<T>('return window.__TALVEXIA_INTERNALS__.invoke(args[0], args[1]);', command, args);
  }

  // The app's window as the X server shows it, into build/e2e-shots/; its path.
  async screenshot(name: string): Promise<string> {
    // Let the page end its entrance animations (the endless ones never end)
    // and paint what it has; a hidden page paints nothing, so at most two seconds.
    await this.asyncScript(`
      const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
      await Promise.race([Promise.all(ending.map((a) => a.finished.catch(() => undefined))), new Promise((done) => setTimeout(done, 1000))]);
      await new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); setTimeout(done, 1000); });`)
      .catch(() => undefined);
    const title = appConfig.app.windows[0]!.title;
    const [window] = await this.desktop.visibleWindows(title);
    if (!window) throw new Error(`no window "${title}" on the screen to take a picture of`);
    return this.desktop.captureWindow(window.id, name);
  }

  // The app's exit, once it has ended by itself (attach mode only).
  async waitForAppExit(timeoutMs = 15_000): Promise<Exit> {
    if (!this.app) throw new Error('only an attached app can be watched ending');
    const exit = await this.app.waitForExit(timeoutMs);
    if (!exit) throw new Error(`the app still runs after ${timeoutMs} ms`);
    return exit;
  }

  // Ends the session and the driver; in launch mode that ends the app too.
  async end(): Promise<void> {
    await withTimeout('the session to end', this.driver.quit(), 10_000).catch(() => undefined);
    await this.webdriver.stop();
    await this.app?.stop();
  }
}

async function startDriver(desktop: Desktop, extra: string[], env?: NodeJS.ProcessEnv):
    Promise<{ webdriver: Child; port: number }> {
  const port = await freePort();
  const webdriver = new Child('WebKitWebDriver', ['WebKitWebDriver', `--port=${port}`, ...extra], {
    env: { ...desktop.env, ...env },
    log: desktop.newLog('webdriver'),
  });
  try {
    await waitFor('WebKitWebDriver to listen', () => {
      if (!webdriver.running()) throw new GiveUp(`it ended:\n${webdriver.output()}`);
      return portAccepts(port);
    }, 15_000);
  } catch (error) {
    await webdriver.stop();
    throw error;
  }
  return { webdriver, port };
}

// A session, or an error with the logs when none comes in time: session
// creation hangs for good when the app dies at start.
async function openSession(webdriver: Child, port: number, capabilities: Record<string, unknown>,
    app: Child | null, timeoutMs = SESSION_TIMEOUT_MS): Promise<WebDriver> {
  const driver = new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  // The thenable driver rejects too when its session never comes; the wait below reports it.
  driver.catch(() => undefined);
  const session = driver.getSession();
  try {
    await withTimeout('a WebDriver session with the app', session, timeoutMs);
    return driver;
  } catch (error) {
    const logs = `\n--- WebKitWebDriver:\n${webdriver.output()}${app ? `\n--- app:\n${app.output()}` : ''}`;
    await webdriver.stop();
    throw new Error(`${(error as Error).message}${logs}`);
  }
}

// A second start of the app while the first runs (e.g. with a link); waits for its end.
export async function secondLaunch(desktop: Desktop, args: string[], timeoutMs = 20_000, env: NodeJS.ProcessEnv = {}):
  Promise<{ exit: Exit; output: string }> {
  const second = new Child('second launch', [appBinary(), ...args], {
    env: { ...desktop.env, ...env },
    log: desktop.newLog('second-launch'),
  });
  const exit = await second.waitForExit(timeoutMs);
  if (!exit) {
    await second.stop();
    throw new Error(`the second launch still runs after ${timeoutMs} ms:\n${second.output()}`);
  }
  return { exit, output: second.output() };
}
