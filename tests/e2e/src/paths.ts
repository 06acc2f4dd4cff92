// Where things are: the checkout, the app under test, the screenshots kept for people.
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const e2eRoot = join(repoRoot, 'tests/e2e');
export const shotsFolder = join(repoRoot, 'build/e2e-shots');

// The built app: TALVEXIA_APP, else the test build's.
export function appBinary(): string {
  const app = resolve(process.env.TALVEXIA_APP ?? join(repoRoot, 'build/test/talvexia'));
  if (!existsSync(app)) throw new Error(`no app at ${app}: build it first (TALVEXIA_APP names another)`);
  return app;
}
