// The desktop's default web browser: an XDG URL handler for http and https
// (desktop entry + mimeapps.list) whose program logs each address and opens it
// in headless Chromium, as a user's browser would.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { e2eRoot } from './paths.ts';
import { waitFor } from './processes.ts';

const ENTRY = 'talvexia-test-browser.desktop';
const TYPES = ['x-scheme-handler/http', 'x-scheme-handler/https', 'text/html'];

export class TestBrowser {
  private constructor(readonly folder: string) {}

  // Writes the handler into the desktop's data and config folders.
  static install(folder: string, dataHome: string, configHome: string): TestBrowser {
    mkdirSync(folder, { recursive: true });
    mkdirSync(join(dataHome, 'applications'), { recursive: true });
    mkdirSync(configHome, { recursive: true });
    const program = join(e2eRoot, 'desktop/test-browser.sh');
    writeFileSync(join(dataHome, 'applications', ENTRY), [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Test browser',
      `Exec="${program}" "${folder}" %U`,
      `MimeType=${TYPES.join(';')};`,
      'NoDisplay=true',
      '',
    ].join('\n'));
    writeFileSync(join(configHome, 'mimeapps.list'),
      ['[Default Applications]', ...TYPES.map((type) => `${type}=${ENTRY}`), ''].join('\n'));
    return new TestBrowser(folder);
  }

  // Every address the browser was given, oldest first.
  addresses(): string[] {
    const log = join(this.folder, 'addresses.log');
    return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
  }

  waitForAddress(address: string | RegExp, timeoutMs = 15_000): Promise<string> {
    const matches = (a: string) => (typeof address === 'string' ? a === address : address.test(a));
    return waitFor(`the browser to be given ${address}`, () => this.addresses().find(matches), timeoutMs);
  }

  // Ends every browser it started, by process group.
  stop(): void {
    const pids = join(this.folder, 'pids');
    if (!existsSync(pids)) return;
    for (const line of readFileSync(pids, 'utf8').split('\n')) {
      const pid = Number(line);
      if (!Number.isInteger(pid) || pid <= 1) continue;
      try {
        process.kill(-pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }
}
