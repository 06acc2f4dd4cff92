// The built-in configuration the app under test was made from.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from './paths.ts';

interface AppJson {
  productName: string;
  identifier: string;
  version: string;
  app: { windows: { label: string; title: string; width: number; height: number }[] };
}

export const appConfig = JSON.parse(readFileSync(join(repoRoot, 'config/app.json'), 'utf8')) as AppJson;
