// The X11 desktop: Xvfb on a display number claimed for it, windows and focus
// from xdotool, pictures of a window or the screen from ImageMagick's import.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import type { DesktopDisplay, DesktopWindow, Spawn } from './display.ts';
import { firstLine } from './processes.ts';
import { claimDisplay, type DisplayClaim } from './x-display.ts';

const run = promisify(execFile);

export class X11Display implements DesktopDisplay {
  readonly mode = 'x11';

  private constructor(
    readonly env: Record<string, string>,
    private readonly claim: DisplayClaim,
  ) {}

  static async start(spawn: Spawn): Promise<X11Display> {
    const claim = claimDisplay();
    try {
      // Xvfb writes the display's number to fd 3 once it takes clients.
      const display = `:${claim.number}`;
      const x = spawn('xvfb', ['Xvfb', display, '-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'], { extraPipes: 1 });
      await firstLine(x.pipes[0]!, 'Xvfb to take clients', 15_000);
      return new X11Display({ DISPLAY: display, GDK_BACKEND: 'x11' }, claim);
    } catch (error) {
      claim.release();
      throw error;
    }
  }

  private async xdotool(args: string[]): Promise<string> {
    const { stdout } = await run('xdotool', args, { env: { ...process.env, ...this.env }, timeout: 10_000 });
    return stdout;
  }

  private async search(args: string[]): Promise<string[]> {
    // No match exits 1.
    return this.xdotool(['search', '--onlyvisible', ...args]).then((out) => out.split('\n').filter(Boolean), () => []);
  }

  async visibleWindows(title: string): Promise<DesktopWindow[]> {
    const escaped = title.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&');
    const found = await this.search(['--name', `^${escaped}$`]);
    return Promise.all(found.map(async (id) => {
      const geometry = await this.xdotool(['getwindowgeometry', '--shell', id]);
      const value = (key: string) => Number(new RegExp(`^${key}=(\\d+)$`, 'm').exec(geometry)?.[1]);
      return { id, width: value('WIDTH'), height: value('HEIGHT') };
    }));
  }

  toplevels(): Promise<string[]> {
    return this.search(['--maxdepth', '1', '--name', '']);
  }

  async focusedWindow(): Promise<string | null> {
    return (await this.xdotool(['getwindowfocus'])).trim() || null;
  }

  async focus(id: string): Promise<void> {
    await this.xdotool(['windowfocus', '--sync', id]);
  }

  async capture(file: string, windowId: string | null): Promise<void> {
    await run('import', ['-window', windowId ?? 'root', file], { env: { ...process.env, ...this.env }, timeout: 15_000 });
  }

  // The desktop ends Xvfb itself; the number is free again after that.
  async stop(): Promise<void> {
    this.claim.release();
  }
}
