// The desktop's notification daemon (dunst) as a test reads and clicks it.
// dunst 1.9 lists only closed notifications in its history; the displayed
// ones are counted, acted on by position (0 = newest) and closed.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { waitFor } from './processes.ts';
import type { Variant } from './bus.ts';

const run = promisify(execFile);

export interface Notification {
  id: number;
  appname: string;
  summary: string;
  body: string;
  iconPath: string;
  urgency: string;
  raw: Record<string, unknown>;
}

function text(entry: Record<string, Variant>, key: string): string {
  const value = entry[key]?.data;
  return value === undefined || value === null ? '' : String(value);
}

export class Notifications {
  constructor(private readonly env: NodeJS.ProcessEnv) {}

  private async dunstctl(...args: string[]): Promise<string> {
    const { stdout } = await run('dunstctl', args, { env: this.env, timeout: 10_000 });
    return stdout;
  }

  // Closed notifications, newest first.
  async history(): Promise<Notification[]> {
    const reply = JSON.parse(await this.dunstctl('history')) as { data: Record<string, Variant>[][] };
    return (reply.data[0] ?? []).map((entry) => ({
      id: Number(entry.id?.data),
      appname: text(entry, 'appname'),
      summary: text(entry, 'summary'),
      body: text(entry, 'body'),
      iconPath: text(entry, 'icon_path'),
      urgency: text(entry, 'urgency'),
      raw: Object.fromEntries(Object.entries(entry).map(([k, v]) => [k, v.data])),
    }));
  }

  async displayedCount(): Promise<number> {
    return Number((await this.dunstctl('count', 'displayed')).trim());
  }

  waitForDisplayed(count: number, timeoutMs = 15_000): Promise<number> {
    return waitFor(`${count} notifications on screen`, async () => {
      const shown = await this.displayedCount();
      return shown >= count ? shown : undefined;
    }, timeoutMs);
  }

  // The default action (a click) of the displayed notification at `position`.
  async invokeDefault(position = 0): Promise<void> {
    await this.dunstctl('action', String(position));
  }

  async closeAll(): Promise<void> {
    await this.dunstctl('close-all');
  }
}
