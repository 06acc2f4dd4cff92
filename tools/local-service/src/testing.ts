// Test fixture: a service on free loopback ports over a fresh data folder,
// with small request helpers.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startService, type Service, type ServiceOptions } from './service.ts';

export interface Fixture {
  service: Service;
  dataDir: string;
  logs: string[];
  /** Starts the service again over the same data folder. */
  restart(): Promise<void>;
  close(): Promise<void>;
}

export async function startFixture(options: Partial<ServiceOptions> = {}): Promise<Fixture> {
  const dataDir = mkdtempSync(join(tmpdir(), 'local-service-'));
  const logs: string[] = [];
  const start = () => startService({ port: 0, dataDir, log: (l) => void logs.push(l), ...options });
  const fixture: Fixture = {
    service: await start(),
    dataDir,
    logs,
    async restart() {
      await fixture.service.stop();
      fixture.service = await start();
    },
    async close() {
      await fixture.service.stop();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
  return fixture;
}

export interface Answer {
  status: number;
  headers: Headers;
  body: any;
  text: string;
}

export async function call(url: string, init: { method?: string; token?: string; json?: unknown; form?: Record<string, string>; headers?: Record<string, string> } = {}): Promise<Answer> {
  const headers: Record<string, string> = { ...init.headers };
  let body: string | undefined;
  if (init.json !== undefined) {
    headers['Content-Type'] ??= 'application/json';
    body = JSON.stringify(init.json);
  }
  if (init.form) {
    headers['Content-Type'] = 'application/x-www-form-urlencoded';
    body = new URLSearchParams(init.form).toString();
  }
  if (init.token) headers.Authorization = `Bearer ${init.token}`;
  const res = await fetch(url, { method: init.method ?? (body === undefined ? 'GET' : 'POST'), headers, body, redirect: 'manual' });
  const text = await res.text();
  let parsed: unknown = undefined;
  try {
    parsed = JSON.parse(text);
  } catch {
    // not JSON; `text` has it
  }
  return { status: res.status, headers: res.headers, body: parsed, text };
}

export function claims(jwt: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(jwt.split('.')[1]!, 'base64url').toString('utf8')) as Record<string, unknown>;
}

/** Signs in through the one-time code route and returns the session. */
export async function signIn(service: Service, email: string): Promise<{ access_token: string; refresh_token: string }> {
  const api = service.ready.api;
  await call(`${api}/api/auth/workos/otp/send`, { json: { email } });
  const code = (await call(`${service.ready.control}/codes/last?email=${encodeURIComponent(email)}`)).body.code as string;
  const answer = await call(`${api}/api/auth/workos/otp/verify`, { json: { email, code } });
  if (answer.status !== 200) throw new Error(`sign-in failed: ${answer.status} ${answer.text}`);
  return answer.body;
}

export function control(service: Service, path: string, json?: unknown, method?: string): Promise<Answer> {
  return call(`${service.ready.control}${path}`, { json, method });
}
