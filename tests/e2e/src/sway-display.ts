// The Wayland desktop: headless sway (software rendering, no input devices),
// windows and focus from its tree (swaymsg -t get_tree), the screen from grim.
// sway will not run as root, so under root it runs as nobody, in a runtime
// folder of its own either way; the desktop's programs reach its sockets by
// their full paths.
import { execFile } from 'node:child_process';
import { chownSync, existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { DesktopDisplay, DesktopWindow, Spawn } from './display.ts';
import { type Child, GiveUp, waitFor } from './processes.ts';

const run = promisify(execFile);
const NOBODY = 65534;

// Every window floats, so that it keeps the size it asks for, without borders.
// A window that asks for the focus with a valid activation token gets it.
const CONFIG = `output HEADLESS-1 resolution 1280x1024
xwayland disable
default_border none
default_floating_border none
for_window [title=".*"] floating enable
focus_on_window_activation focus
`;

interface SwayNode {
  id: number;
  type: string;
  name: string | null;
  focused: boolean;
  visible?: boolean;
  pid?: number;
  rect: { x: number; y: number; width: number; height: number };
  window_rect: { width: number; height: number };
  nodes: SwayNode[];
  floating_nodes: SwayNode[];
}

// The tree's views: the nodes a client's surface fills.
function views(node: SwayNode, out: SwayNode[] = []): SwayNode[] {
  if (node.pid !== undefined && (node.type === 'con' || node.type === 'floating_con')) out.push(node);
  for (const child of [...node.nodes, ...node.floating_nodes]) views(child, out);
  return out;
}

export class SwayDisplay implements DesktopDisplay {
  readonly mode = 'wayland';

  private constructor(
    readonly env: Record<string, string>,
    private readonly runtime: string,
    private readonly swaysock: string,
  ) {}

  static async start(spawn: Spawn): Promise<SwayDisplay> {
    const runtime = mkdtempSync(join(tmpdir(), 'talvexia-sway-'));
    try {
      const asRoot = process.getuid?.() === 0;
      if (asRoot) chownSync(runtime, NOBODY, NOBODY);
      const config = join(runtime, 'config');
      writeFileSync(config, CONFIG);
      const swaysock = join(runtime, 'ipc.sock');
      const asNobody = asRoot ? ['setpriv', `--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups'] : [];
      const sway = spawn('sway', [...asNobody, 'sway', '-c', config], {
        env: {
          PATH: process.env.PATH,
          HOME: runtime,
          XDG_RUNTIME_DIR: runtime,
          SWAYSOCK: swaysock,
          WLR_BACKENDS: 'headless',
          WLR_RENDERER: 'pixman',
          WLR_LIBINPUT_NO_DEVICES: '1',
        },
      });
      const socket = await waitForSockets(sway, runtime, swaysock);
      return new SwayDisplay({ WAYLAND_DISPLAY: socket, GDK_BACKEND: 'wayland' }, runtime, swaysock);
    } catch (error) {
      rmSync(runtime, { recursive: true, force: true });
      throw error;
    }
  }

  private async swaymsg(args: string[]): Promise<string> {
    const { stdout } = await run('swaymsg', ['-s', this.swaysock, ...args], { timeout: 10_000 });
    return stdout;
  }

  private async views(): Promise<SwayNode[]> {
    return views(JSON.parse(await this.swaymsg(['-t', 'get_tree'])) as SwayNode);
  }

  async visibleWindows(title: string): Promise<DesktopWindow[]> {
    return (await this.views())
      .filter((v) => v.name === title && v.visible !== false)
      .map((v) => ({ id: String(v.id), width: v.window_rect.width, height: v.window_rect.height }));
  }

  async toplevels(): Promise<string[]> {
    return (await this.views()).map((v) => String(v.id));
  }

  async focusedWindow(): Promise<string | null> {
    const focused = (await this.views()).find((v) => v.focused);
    return focused ? String(focused.id) : null;
  }

  async focus(id: string): Promise<void> {
    await this.swaymsg([`[con_id=${id}]`, 'focus']);
  }

  async capture(file: string, windowId: string | null): Promise<void> {
    const region: string[] = [];
    if (windowId !== null) {
      const view = (await this.views()).find((v) => String(v.id) === windowId);
      if (!view) throw new Error(`no window ${windowId} on the screen to take a picture of`);
      const { x, y, width, height } = view.rect;
      region.push('-g', `${x},${y} ${width}x${height}`);
    }
    await run('grim', [...region, file], { env: { ...process.env, ...this.env }, timeout: 15_000 });
  }

  async stop(): Promise<void> {
    rmSync(this.runtime, { recursive: true, force: true });
  }
}

// The Wayland socket once sway takes clients and answers on its IPC socket.
async function waitForSockets(sway: Child, runtime: string, swaysock: string): Promise<string> {
  return waitFor('sway to take clients', async () => {
    if (!sway.running()) throw new GiveUp(`sway ended:\n${sway.output()}`);
    const socket = readdirSync(runtime).find((f) => /^wayland-\d+$/.test(f));
    if (!socket || !existsSync(swaysock)) return undefined;
    await run('swaymsg', ['-s', swaysock, '-t', 'get_version'], { timeout: 5_000 });
    return join(runtime, socket);
  }, 15_000);
}
