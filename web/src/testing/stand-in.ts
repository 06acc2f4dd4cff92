// The local stand-in service for front-end tests: one process per suite on
// free loopback ports over a throwaway data folder, with the control calls
// the suites use and the map from the profile's addresses to its origins.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { serveCredentials } from '../native/testing/fake-credentials';
import { installFakeNative } from '../native/testing/fake-native';
import { serveHttpOverLoopback } from '../native/testing/loopback-http';
import { configureApi } from '../services/api';

const repoRoot = resolve(__dirname, '../../..');
const serviceDir = join(repoRoot, 'tools/local-service');

export interface ReadyLine {
  api: string;
  idp: string;
  auth: string;
  logos: string;
  analytics: string;
  web: string;
  control: string;
  client_id: string;
}

export interface LocalProfile {
  frontEnd: Record<string, string>;
  httpScope: string[];
}

export function readProfile(name: string): LocalProfile {
  return JSON.parse(readFileSync(join(repoRoot, 'config/profiles', `${name}.json`), 'utf8')) as LocalProfile;
}

export interface RecordedRequest {
  origin: string;
  method: string;
  path: string;
  url: string;
  headers: Record<string, string>;
  body: string;
}

export class StandIn {
  readonly ready: ReadyLine;
  #process: ChildProcess;
  #dataDir: string;
  #routes: [string, string][];

  private constructor(ready: ReadyLine, process: ChildProcess, dataDir: string) {
    this.ready = ready;
    this.#process = process;
    this.#dataDir = dataDir;
    const profile = readProfile('local').frontEnd;
    this.#routes = [
      [profile.apiBaseUrl, ready.api],
      [profile.identityProviderEndpoint, ready.idp],
      [profile.hostedSignInOrigin, ready.auth],
      [profile.logoHost, ready.logos],
      [profile.analyticsIngestionHost, ready.analytics],
      [profile.webAppUrl, ready.web],
    ];
  }

  static async start(args: string[] = []): Promise<StandIn> {
    const dataDir = mkdtempSync(join(tmpdir(), 'web-stand-in-'));
    const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', '--port', '0', '--data', dataDir, ...args], {
      cwd: serviceDir,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let errors = '';
    child.stderr!.on('data', (chunk: Buffer) => (errors += chunk.toString()));
    const lines = createInterface({ input: child.stdout! });
    try {
      const ready = await new Promise<ReadyLine>((resolveReady, reject) => {
        lines.once('line', (line) => resolveReady(JSON.parse(line) as ReadyLine));
        child.once('exit', (code) => reject(new Error(`the stand-in service ended (${code}): ${errors}`)));
      });
      lines.on('line', () => {}); // keeps its output flowing
      return new StandIn(ready, child, dataDir);
    } catch (error) {
      child.kill();
      rmSync(dataDir, { recursive: true, force: true });
      throw error;
    }
  }

  async stop(): Promise<void> {
    if (this.#process.exitCode === null) {
      const ended = new Promise((done) => this.#process.once('exit', done));
      this.#process.kill('SIGTERM');
      await ended;
    }
    rmSync(this.#dataDir, { recursive: true, force: true });
  }

  // The address the stand-in serves for one the local profile names; others stay.
  route(url: string): string {
    for (const [profileOrigin, origin] of this.#routes) {
      if (url === profileOrigin || url.startsWith(`${profileOrigin}/`)) return origin + url.slice(profileOrigin.length);
    }
    return url;
  }

  async control<T = any>(path: string, json?: unknown, method?: string): Promise<T> {
    const response = await fetch(`${this.ready.control}${path}`, {
      method: method ?? (json === undefined ? 'GET' : 'POST'),
      headers: json === undefined ? {} : { 'Content-Type': 'application/json' },
      body: json === undefined ? undefined : JSON.stringify(json),
    });
    if (!response.ok) throw new Error(`control ${path}: ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  }

  // The next `count` requests to `path` answer `status` (with `body` as text) or hang.
  fault(rule: { path: string; status?: number; body?: string; count?: number; hang?: boolean; hold?: boolean; origin?: string; delay_ms?: number }): Promise<unknown> {
    return this.control('/faults', rule);
  }

  // Lets the requests held by a `hold` fault go on to their usual answers.
  releaseHeld(): Promise<unknown> {
    return this.control('/faults/release', {});
  }

  async requests(origin = 'api', path?: string): Promise<RecordedRequest[]> {
    const query = new URLSearchParams({ origin });
    if (path) query.set('path', path);
    return (await this.control<{ requests: RecordedRequest[] }>(`/records/requests?${query}`)).requests;
  }

  async records<T = Record<string, unknown>>(kind: string): Promise<T[]> {
    return (await this.control<Record<string, T[]>>(`/records/${kind}`))[kind];
  }

  forgetRecords(): Promise<unknown> {
    return this.control('/records', undefined, 'DELETE');
  }

  // Signs a user in through the one-time code route; yields the session's tokens.
  async signIn(email: string): Promise<{ access_token: string; refresh_token: string }> {
    const post = (url: string, json: unknown) =>
      fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(json) });
    await post(`${this.ready.api}/api/auth/workos/otp/send`, { email });
    const { code } = await this.control<{ code: string }>(`/codes/last?email=${encodeURIComponent(email)}`);
    const answer = await post(`${this.ready.api}/api/auth/workos/otp/verify`, { email, code });
    if (answer.status !== 200) throw new Error(`sign-in failed: ${answer.status}`);
    return (await answer.json()) as { access_token: string; refresh_token: string };
  }

  // Signs a user in and points the API client at that session.
  async signInApi(email: string): Promise<void> {
    const session = await this.signIn(email);
    configureApi({ getIdToken: async () => session.access_token, clearSession: async () => {} });
  }

  // The native refresh route, as the auth store's refresh calls it.
  async refresh(refreshToken: string): Promise<string> {
    const answer = await fetch(`${this.ready.api}/api/auth/native/token`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh_token: refreshToken }),
    });
    if (!answer.ok) throw new Error(`refresh failed: ${answer.status}`);
    return ((await answer.json()) as { access_token: string }).access_token;
  }
}

// A fake native side whose HTTP bridge reaches this stand-in within the local
// profile's scope, and whose credential store is a map.
export function installNativeOver(standIn: StandIn, credentials: Record<string, string> = {}) {
  const native = installFakeNative();
  serveHttpOverLoopback(native, readProfile('local').httpScope, (url) => standIn.route(url));
  return { native, credentials: serveCredentials(native, credentials) };
}
