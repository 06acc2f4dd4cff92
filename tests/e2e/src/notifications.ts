// The desktop's notification daemon as a test reads and clicks it: dunst, or
// on Wayland the service in desktop/activating-notifications.py, whose click
// hands over an activation token from the compositor. Both list only closed
// notifications in their history; the displayed ones are counted, acted on by
// position (0 = newest) and closed.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { waitFor } from './processes.ts';
import { callMethod, type Variant } from './bus.ts';
import { activationToken } from './wayland-activation.ts';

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

export type NotificationDaemon = 'dunst' | 'activating';

const CONTROL = ['org.freedesktop.Notifications', '/org/freedesktop/Notifications', 'test.NotificationsControl'] as const;

export class Notifications {
  constructor(
    private readonly env: NodeJS.ProcessEnv,
    readonly daemon: NotificationDaemon = 'dunst',
  ) {}

  private async control(method: string, signature = '', args: (string | number)[] = []): Promise<unknown[]> {
    const [name, path, iface] = CONTROL;
    return callMethod(this.env, name, path, `${iface}.${method}`, signature, args);
  }

  private async dunstctl(...args: string[]): Promise<string> {
    const { stdout } = await run('dunstctl', args, { env: this.env, timeout: 10_000 });
    return stdout;
  }

  // Closed notifications, newest first.
  async history(): Promise<Notification[]> {
    if (this.daemon === 'activating') {
      const [json] = await this.control('History');
      return (JSON.parse(String(json)) as Record<string, unknown>[]).map((entry) => ({
        id: Number(entry.id), appname: String(entry.appname), summary: String(entry.summary), body: String(entry.body),
        iconPath: String(entry.icon_path), urgency: String(entry.urgency), raw: entry,
      }));
    }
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
    if (this.daemon === 'activating') return Number((await this.control('Displayed'))[0]);
    return Number((await this.dunstctl('count', 'displayed')).trim());
  }

  waitForDisplayed(count: number, timeoutMs = 15_000): Promise<number> {
    return waitFor(`${count} notifications on screen`, async () => {
      const shown = await this.displayedCount();
      return shown >= count ? shown : undefined;
    }, timeoutMs);
  }

  // The default action (a click) of the displayed notification at `position`;
  // on Wayland with a fresh activation token, as the compositor gives a daemon.
  async invokeDefault(position = 0): Promise<void> {
    if (this.daemon === 'activating') {
      await this.control('Invoke', 'us', [position, await activationToken(this.env)]);
    } else {
      await this.dunstctl('action', String(position));
    }
  }

  async closeAll(): Promise<void> {
    if (this.daemon === 'activating') await this.control('CloseAll');
    else await this.dunstctl('close-all');
  }
}
