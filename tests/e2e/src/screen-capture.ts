// Pictures from the test desktop's X server, so they show what the app really
// painted in the mode it ships with: one window by its id, or the whole screen.
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { shotsFolder } from './paths.ts';

const run = promisify(execFile);

// Where a picture named `name` goes in build/e2e-shots/.
export function shotFile(name: string): string {
  mkdirSync(shotsFolder, { recursive: true });
  return join(shotsFolder, `${name.replace(/[^\w.-]+/g, '_')}.png`);
}

// The window `windowId` (or 'root', the whole screen) as a PNG at `file`; its path.
export async function captureX(env: NodeJS.ProcessEnv, windowId: string, file: string): Promise<string> {
  await run('import', ['-window', windowId, file], { env, timeout: 15_000 });
  return file;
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
