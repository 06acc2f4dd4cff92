// The benchmarks' desktop: the end-to-end suites' throwaway desktop (X server,
// private bus, dunst, stand-in service), and the scenario its helpers take.
import { AppSession } from '../tests/e2e/src/app.ts';
import { Desktop } from '../tests/e2e/src/desktop.ts';
import type { Scenario } from '../tests/e2e/src/scenario.ts';

// Another checkout's end-to-end run holds the stand-in's ports for a test file
// at a time, and can take them between the desktop's look and the service's
// start: wait for a later turn.
export async function startDesktop(): Promise<Desktop> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await Desktop.start();
    } catch (error) {
      const text = String(error);
      if (attempt >= 6 || !(text.includes('is already in use') || text.includes('to be free'))) throw error;
    }
  }
}

export function scenarioOn(desktop: Desktop): Scenario {
  return {
    desktop,
    launch: (options) => AppSession.launch(desktop, options),
    attach: (options) => AppSession.attach(desktop, options),
    shot: (session, label) => (session ? session.screenshot(label) : desktop.screenshot(label)),
  };
}
