// What every end-to-end test file starts with: a desktop of its own for the
// file, apps started through it and ended after each test, and, when a test
// fails, the app's and the stand-in's logs and screenshots to look at.
import { basename } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, type TestContext } from 'vitest';
import { AppSession, type StartOptions } from './app.ts';
import { Desktop } from './desktop.ts';

export interface Scenario {
  readonly desktop: Desktop;
  launch(options?: StartOptions): Promise<AppSession>;
  attach(options?: StartOptions): Promise<AppSession>;
  // A picture of the app's window (or, without a session, of the screen) kept in build/e2e-shots/.
  shot(session: AppSession | null, label: string): Promise<string>;
}

function tail(text: string, lines = 80): string {
  return text.split('\n').slice(-lines).join('\n');
}

export function useDesktop(): Scenario {
  let desktop: Desktop | null = null;
  let sessions: AppSession[] = [];
  let testName = 'setup';

  const scenario: Scenario = {
    get desktop() {
      if (!desktop) throw new Error('the desktop did not start');
      return desktop;
    },
    async launch(options) {
      const session = await AppSession.launch(scenario.desktop, options);
      sessions.push(session);
      return session;
    },
    async attach(options) {
      const session = await AppSession.attach(scenario.desktop, options);
      sessions.push(session);
      return session;
    },
    async shot(session, label) {
      const name = `${testName}--${label}`;
      return session ? session.screenshot(name) : scenario.desktop.screenshot(name);
    },
  };

  // Long enough for the stand-in's ports to come free when another run holds them.
  beforeAll(async () => {
    desktop = await Desktop.start();
  }, 200_000);

  beforeEach((context: TestContext) => {
    const file = basename(context.task.file.name, '.test.ts');
    testName = `${file}--${context.task.name}`.slice(0, 120);
  });

  afterEach(async (context: TestContext) => {
    if (context.task.result?.state === 'fail' && desktop) await report(desktop, sessions, scenario);
    const ending = sessions;
    sessions = [];
    for (const session of ending) await session.end();
  });

  afterAll(async () => {
    await desktop?.stop();
    desktop = null;
  });

  return scenario;
}

async function report(desktop: Desktop, sessions: AppSession[], scenario: Scenario): Promise<void> {
  const parts: string[] = [];
  for (const [i, session] of sessions.entries()) {
    parts.push(`--- app ${i + 1} (${session.mode} mode):\n${tail(session.appLog())}`);
    await scenario.shot(session, `failed-window-${i + 1}`).then(
      (file) => parts.push(`window screenshot: ${file}`),
      (error: Error) => parts.push(`no window screenshot: ${error.message}`),
    );
  }
  parts.push(`--- stand-in service:\n${tail(desktop.service?.log() ?? '(not started)', 40)}`);
  await scenario.shot(null, 'failed-screen').then(
    (file) => parts.push(`screen screenshot: ${file}`),
    (error: Error) => parts.push(`no screen screenshot: ${error.message}`),
  );
  console.error(parts.join('\n'));
}
