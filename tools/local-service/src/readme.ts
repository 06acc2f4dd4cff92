// The curl commands the repository's README shows, as a shell runs them when
// they are pasted: so tests run the examples people copy, not copies of them.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const readme = join(dirname(fileURLToPath(import.meta.url)), '../../../README.md');

// The README's command that requests `path`, its lines joined.
export function readmeCommand(path: string): string {
  const commands = [...readFileSync(readme, 'utf8').matchAll(/`(curl [^`]+)`/g)].map((m) => m[1]!);
  const command = commands.find((c) => c.includes(path));
  if (!command) throw new Error(`README.md shows no curl command for ${path}`);
  return command.replace(/\s*\n\s*/g, ' ');
}
