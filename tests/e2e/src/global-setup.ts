// Each run's screenshots replace the last run's, so none from an older failure
// lingers; when src/run-files.ts runs the files, it cleared them once for all.
import { rmSync } from 'node:fs';
import { shotsFolder } from './paths.ts';

export default function setup(): void {
  if (process.env.TALVEXIA_E2E_KEEP_SHOTS !== '1') rmSync(shotsFolder, { recursive: true, force: true });
}
