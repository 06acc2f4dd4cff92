// Each run's screenshots replace the last run's, so none from an older failure lingers.
import { rmSync } from 'node:fs';
import { shotsFolder } from './paths.ts';

export default function setup(): void {
  rmSync(shotsFolder, { recursive: true, force: true });
}
