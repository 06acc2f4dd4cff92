import { gzipSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { control, startFixture, type Fixture } from './testing.ts';

let f: Fixture;
beforeAll(async () => {
  f = await startFixture();
});
afterAll(() => f.close());

const event = (name: string, props: Record<string, unknown> = {}) => ({ event: name, properties: { distinct_id: 'anon-1', platform: 'windows', ...props }, timestamp: new Date().toISOString() });
const recorded = async () => (await control(f.service, '/records/analytics')).body.analytics as { event: string; properties: Record<string, unknown>; $set: unknown; project_key: unknown }[];

describe('analytics ingestion', () => {
  it.each([
    ['plain JSON', (body: string) => ({ query: '', headers: { 'Content-Type': 'application/json' }, body }), null],
    ['gzip', (body: string) => ({ query: '?compression=gzip-js', headers: { 'Content-Type': 'text/plain' }, body: gzipSync(body) }), null],
    ['gzip-encoded batch object', (body: string) => ({ query: '', headers: { 'Content-Type': 'application/json', 'Content-Encoding': 'gzip' }, body: gzipSync(JSON.stringify({ api_key: 'phc_x', batch: JSON.parse(body), sent_at: new Date().toISOString() })) }), 'phc_x'],
    ['base64 form', (body: string) => ({ query: '?compression=base64', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: `data=${encodeURIComponent(Buffer.from(body).toString('base64'))}` }), null],
  ] as const)('records the events of a %s batch', async (name, encode, projectKey) => {
    const batch = [event(`App Opened ${name}`), event('Job Opened', { source: 'feed', job_id: 7, $set: { user_tier: 'paid' } })];
    const { query, headers, body } = encode(JSON.stringify(batch));
    const answer = await fetch(`${f.service.ready.analytics}/batch/${query}`, { method: 'POST', headers: { ...headers, Origin: 'talvexia://localhost' }, body });
    expect(answer.status).toBe(200);
    expect(answer.headers.get('access-control-allow-origin')).toBe('talvexia://localhost');
    const events = await recorded();
    expect(events.at(-2)!.event).toBe(`App Opened ${name}`);
    expect(events.at(-1)).toMatchObject({ event: 'Job Opened', properties: { source: 'feed', job_id: 7 }, $set: { user_tier: 'paid' } });
    expect(events.at(-2)!.$set).toBeNull();
    expect(events.at(-1)!.project_key).toBe(projectKey);
  });

  it('answers CORS preflights for the page origin and refuses a body it cannot read', async () => {
    const preflight = await fetch(`${f.service.ready.analytics}/e/`, { method: 'OPTIONS', headers: { Origin: 'talvexia://localhost', 'Access-Control-Request-Headers': 'content-type' } });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get('access-control-allow-origin')).toBe('talvexia://localhost');
    expect(preflight.headers.get('access-control-allow-headers')).toBe('content-type');
    const bad = await fetch(`${f.service.ready.analytics}/e/`, { method: 'POST', body: 'garbage' });
    expect(bad.status).toBe(400);
  });

  it('lets the page read its failures too: unknown paths and injected faults carry CORS', async () => {
    await control(f.service, '/faults', { origin: 'analytics', path: '/i/v0/e/', status: 503 });
    for (const [path, status] of [['/static/recorder.js', 404], ['/i/v0/e/', 503]] as const) {
      const answer = await fetch(`${f.service.ready.analytics}${path}`, { method: path.endsWith('.js') ? 'GET' : 'POST', headers: { Origin: 'talvexia://localhost' }, body: path.endsWith('.js') ? undefined : '[]' });
      expect([answer.status, answer.headers.get('access-control-allow-origin')]).toEqual([status, 'talvexia://localhost']);
    }
  });
});
