// The calls to the desktop's notification service as the session bus routes
// them, each stamped by the bus monitor (dbus-monitor, wall clock in µs) the
// moment it gets its copy: the daemon gets its own at the same time.
import type { Desktop } from '../tests/e2e/src/desktop.ts';
import { Child, GiveUp, waitFor } from '../tests/e2e/src/processes.ts';

export interface BusCall {
  member: string;
  // Wall-clock time in ms since the epoch, with a fraction.
  atMs: number;
  sender: string;
  // The first line of each argument as dbus-monitor prints it.
  args: string[];
}

const HEADER = /^method call time=(\d+\.\d+) sender=(\S+) -> destination=\S+ .*; member=(\S+)$/;

// A string argument's text (dbus-monitor prints it raw between quotes).
export function stringArg(line: string | undefined): string | null {
  const m = /^\s+string "(.*)"$/.exec(line ?? '');
  return m ? m[1]! : null;
}

export function parseCalls(text: string): BusCall[] {
  const calls: BusCall[] = [];
  let current: BusCall | null = null;
  for (const line of text.split('\n')) {
    const header = HEADER.exec(line);
    if (header) {
      current = { member: header[3]!, atMs: Number(header[1]) * 1000, sender: header[2]!, args: [] };
      calls.push(current);
    } else if (/^(signal|method return|error) time=/.test(line)) {
      current = null;
    } else if (current && /^ {3}\S/.test(line)) {
      current.args.push(line);
    }
  }
  return calls;
}

export class NotifyMonitor {
  private constructor(private readonly child: Child) {}

  static async start(desktop: Desktop): Promise<NotifyMonitor> {
    const child = new Child('bus monitor', ['dbus-monitor', '--session', '--monitor',
      "type='method_call',interface='org.freedesktop.Notifications'"], { env: desktop.env, log: desktop.newLog('bus-monitor') });
    const monitor = new NotifyMonitor(child);
    try {
      // The bus tells a new monitor it has lost its unique name: from then on it sees the traffic.
      await waitFor('the bus monitor to be in place', () => {
        if (!child.running()) throw new GiveUp(`it ended:\n${child.output()}`);
        return child.output().includes('member=NameLost');
      }, 15_000, 50);
    } catch (error) {
      await child.stop();
      throw error;
    }
    return monitor;
  }

  calls(): BusCall[] {
    return parseCalls(this.child.output());
  }

  // The Notify call whose summary is `summary`; the stamps are the monitor's, so polling adds nothing to them.
  waitForNotify(summary: string, timeoutMs = 15_000): Promise<BusCall> {
    return waitFor(`a Notify call "${summary}" on the bus`, () => {
      if (!this.child.running()) throw new GiveUp(`the bus monitor ended:\n${this.child.output()}`);
      return this.calls().find((c) => c.member === 'Notify' && stringArg(c.args[3]) === summary);
    }, timeoutMs, 10);
  }

  async stop(): Promise<void> {
    await this.child.stop();
  }
}
