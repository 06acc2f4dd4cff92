// Pictures of the test desktop, taken from its display server (see the display
// classes) so they show what the app really painted in the mode it ships with:
// where they go, and what a test reads off them.
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { displayMode } from './display.ts';
import { shotsFolder } from './paths.ts';

const run = promisify(execFile);

// Where a picture named `name` goes in build/e2e-shots/; a Wayland run's
// pictures are kept beside the X11 run's of the same scenario.
export function shotFile(name: string): string {
  mkdirSync(shotsFolder, { recursive: true });
  const mode = displayMode() === 'wayland' ? '.wayland' : '';
  return join(shotsFolder, `${name.replace(/[^\w.-]+/g, '_')}${mode}.png`);
}

// How many colours the picture at `file` has: 1 for a blank one.
export async function colourCount(file: string): Promise<number> {
  const { stdout } = await run('/usr/bin/convert', [file, '-format', '%k', 'info:'], { timeout: 15_000 });
  return Number(stdout.trim());
}

// The colour of the pixel at x, y as `rgb(r, g, b)`.
export async function pixel(file: string, x: number, y: number): Promise<string> {
  const { stdout } = await run('/usr/bin/convert', [file, '-format', `%[pixel:p{${x},${y}}]`, 'info:'], { timeout: 10_000 });
  return stdout.replace(/^srgb/, 'rgb').replace(/,/g, ', ');
}
