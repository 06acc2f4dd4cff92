// The local stand-in service for one desktop: started over a data folder of
// the desktop's own, read through its records and driven through its control
// interface.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Child, GiveUp, portAccepts, waitFor } from './processes.ts';
import { repoRoot } from './paths.ts';
import { DEFAULT_BASE_PORT, PORT_OFFSETS, type ReadyInfo } from '../../../tools/local-service/src/service.ts';

const PORTS = Object.values(PORT_OFFSETS).map((offset) => DEFAULT_BASE_PORT + offset);
// Another checkout's whole end-to-end run takes well under this. In a network
// namespace of the run's own the ports are private: nothing to wait for.
const PORT_WAIT_MS = process.env.TALVEXIA_E2E_OWN_NETWORK === '1' ? 0 : 150_000;

export interface RecordedRequest {
  seq: number;
  at: string;
  origin: string;
  method: string;
  path: string;
  url: string;
  headers: Record<string, string>;
  body: string;
}

export class StandIn {
  constructor(
    readonly process: Child,
    readonly origins: ReadyInfo,
  ) {}

  // The local profile builds the service's default addresses into the app, so
  // the service cannot take free ports while the app cannot be told others:
  // a run that finds them held (another checkout's tests on this machine)
  // waits its turn.
  static async start(folder: string, env: NodeJS.ProcessEnv, updateKey: string | null): Promise<StandIn> {
    const serviceDir = join(repoRoot, 'tools/local-service');
    const argv = [process.execPath, '--import', 'tsx', join(serviceDir, 'src/main.ts'),
      '--port', String(DEFAULT_BASE_PORT), '--data', join(folder, 'service-data')];
    if (updateKey && existsSync(updateKey)) argv.push('--update-key', updateKey);
    const deadline = Date.now() + PORT_WAIT_MS;
    for (let attempt = 1; ; attempt++) {
      await waitFor(`ports ${PORTS[0]}–${PORTS.at(-1)} to be free (another stand-in service ` +
        'holds them: a \'make run\', or end-to-end tests of another checkout)',
        async () => (await Promise.all(PORTS.map(portAccepts))).every((held) => !held),
        Math.max(deadline - Date.now(), 0), 250);
      const child = new Child('stand-in service', argv, { env, cwd: serviceDir, log: join(folder, `service-${attempt}.log`) });
      try {
        const ready = await waitFor('the stand-in service\'s ready line', () => {
          if (!child.running()) throw new GiveUp(`it ended:\n${child.output()}`);
          return /^\{"ready":true.*$/m.exec(child.output())?.[0];
        }, 30_000);
        return new StandIn(child, JSON.parse(ready) as ReadyInfo);
      } catch (error) {
        await child.stop();
        // Another run took the ports between our look and the service's start.
        if (!/EADDRINUSE|is already in use/.test(child.output()) || Date.now() >= deadline) throw error;
      }
    }
  }

  log(): string {
    return readFileSync(this.process.log, 'utf8');
  }

  async control<T = unknown>(path: string, body?: unknown, method = body === undefined ? 'GET' : 'POST'): Promise<T> {
    const response = await fetch(`${this.origins.control}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(10_000),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
    return (text ? JSON.parse(text) : null) as T;
  }

  // What the service received of one kind (requests, acks, analytics, ...).
  async records<T = RecordedRequest>(kind: string, query: Record<string, string> = {}): Promise<T[]> {
    const search = new URLSearchParams(query).toString();
    const answer = await this.control<Record<string, T[]>>(`/records/${kind}${search ? `?${search}` : ''}`);
    return answer[kind] ?? [];
  }

  // The first request the service received at `path` (of one origin, when given).
  waitForRequest(path: string, origin?: string, timeoutMs = 15_000): Promise<RecordedRequest> {
    const query: Record<string, string> = origin ? { path, origin } : { path };
    return waitFor(`a request for ${path} at the stand-in service`,
      async () => (await this.records('requests', query))[0], timeoutMs);
  }

  async stop(): Promise<void> {
    await this.process.stop();
  }
}
