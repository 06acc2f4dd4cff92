import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { signJwt } from './jwt.ts';
import { call, control, signIn, startFixture, type Fixture } from './testing.ts';

let f: Fixture;
let token: string;
beforeAll(async () => {
  f = await startFixture();
  token = (await signIn(f.service, 'socket@example.test')).access_token;
});
afterAll(() => f.close());

interface Peer {
  ws: WebSocket;
  next(): Promise<Record<string, unknown>>;
  closed: Promise<{ code: number; reason: string }>;
}

function connect(query: Record<string, string>): Peer {
  const ws = new WebSocket(`${f.service.ready.ws}?${new URLSearchParams(query).toString()}`);
  const queue: Record<string, unknown>[] = [];
  const waiting: ((m: Record<string, unknown>) => void)[] = [];
  ws.on('message', (data) => {
    const m = JSON.parse(data.toString()) as Record<string, unknown>;
    const w = waiting.shift();
    if (w) w(m);
    else queue.push(m);
  });
  const closed = new Promise<{ code: number; reason: string }>((resolve) => ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() })));
  ws.on('error', () => undefined);
  return { ws, closed, next: () => (queue.length ? Promise.resolve(queue.shift()!) : new Promise((resolve) => waiting.push(resolve))) };
}

const open = async (deviceId = 'windows-0123456789ab', t = token) => {
  const peer = connect({ token: t, device_id: deviceId });
  expect(await peer.next()).toEqual({ type: 'connected' });
  return peer;
};

describe('notification socket', () => {
  it('says connected, answers pings and records acknowledgements with the device id', async () => {
    const peer = await open();
    peer.ws.send(JSON.stringify({ type: 'ping' }));
    expect(await peer.next()).toEqual({ type: 'pong' });
    peer.ws.send('not json');
    peer.ws.send(JSON.stringify({ type: 'ack', notification_id: 42 }));
    await expect.poll(async () => (await control(f.service, '/records/acks')).body.acks.at(-1)).toMatchObject({ notification_id: 42, device_id: 'windows-0123456789ab', email: 'socket@example.test' });
    peer.ws.close(1000, 'User disconnect');
    await peer.closed;
  });

  it('pushes a posting that the feed then lists first', async () => {
    const peer = await open();
    const pushed = await control(f.service, '/push', { title: 'Data Engineer', company: 'acme' });
    expect(pushed.body.delivered).toBeGreaterThanOrEqual(1);
    const message = await peer.next();
    expect(message.type).toBe('notification');
    const data = message.data as Record<string, unknown>;
    expect(data).toMatchObject({ title: 'Data Engineer', subtitle: 'Acme Analytics', company_name: 'Acme Analytics', job_id: pushed.body.job_id, notification_id: pushed.body.notification_id });
    expect(data.logo_url).toBe(`${f.service.ready.logos}/logos/acme.png?v=3`);
    expect(typeof data.body).toBe('string');
    expect(Number.isNaN(Date.parse(data.sent_at as string))).toBe(false);
    expect((await call(data.logo_url as string)).status).toBe(200);

    const feed = await call(`${f.service.ready.api}/api/jobs/feed?limit=1`, { token });
    expect(feed.body.jobs[0]).toMatchObject({ id: pushed.body.job_id, title: 'Data Engineer', read_at: null, notification_id: pushed.body.notification_id, url: data.job_url });
    peer.ws.close();
  });

  it('answers a push once its frame is written: the time the service took and the wall-clock time of the write', async () => {
    const peer = await open();
    const before = performance.timeOrigin + performance.now();
    const pushed = await control(f.service, '/push', { email: 'socket@example.test' });
    const after = performance.timeOrigin + performance.now();
    expect(pushed.body.delivered).toBe(1);
    const { send_ms: sendMs, written_at_ms: writtenAt } = pushed.body as { send_ms: number; written_at_ms: number };
    expect(writtenAt).toBeGreaterThanOrEqual(before);
    expect(writtenAt).toBeLessThanOrEqual(after);
    expect(sendMs).toBeGreaterThanOrEqual(0);
    expect(sendMs).toBeLessThanOrEqual(after - before);
    expect((await peer.next()).type).toBe('notification');

    const unheard = await control(f.service, '/push', { email: 'nobody@example.test' });
    expect(unheard.body).toMatchObject({ delivered: 0, send_ms: null, written_at_ms: null });
    peer.ws.close();
  });

  it('pushes to one user only when asked, and lets a test remove or change fields', async () => {
    const other = (await signIn(f.service, 'other@example.test')).access_token;
    const mine = await open('windows-aaaaaaaaaaaa');
    const theirs = await open('windows-bbbbbbbbbbbb', other);
    const pushed = await control(f.service, '/push', { email: 'other@example.test', data: { job_id: null, title: '' } });
    expect(pushed.body.delivered).toBe(1);
    const data = (await theirs.next()).data as Record<string, unknown>;
    expect('job_id' in data).toBe(false);
    expect(data.title).toBe('');
    await control(f.service, '/ws/send', { message: { type: 'marker' }, email: 'socket@example.test' });
    expect(await mine.next()).toEqual({ type: 'marker' });
    mine.ws.close();
    theirs.ws.close();
  });

  it('can stop answering pings so that the app watchdog can be tried', async () => {
    const peer = await open();
    await control(f.service, '/settings', { ws_answer_pings: false });
    peer.ws.send(JSON.stringify({ type: 'ping' }));
    await expect.poll(async () => (await control(f.service, '/records/socket_messages')).body.socket_messages.at(-1)?.message).toEqual({ type: 'ping' });
    await control(f.service, '/ws/send', { message: { type: 'marker' } });
    expect(await peer.next()).toEqual({ type: 'marker' });
    await control(f.service, '/settings', { ws_answer_pings: true });
    peer.ws.close();
  });

  it('refuses every socket with 1008 while asked, a good token\'s too, then accepts again', async () => {
    await control(f.service, '/settings', { ws_refuse_upgrades: true });
    try {
      expect(await connect({ token, device_id: 'windows-refused00000' }).closed).toEqual({ code: 1008, reason: 'Refused' });
    } finally {
      await control(f.service, '/settings', { ws_refuse_upgrades: false });
    }
    (await open()).ws.close();
  });

  it('holds upgrades unanswered while asked, then lets them through', async () => {
    await control(f.service, '/settings', { ws_hold_upgrades: true });
    const upgradesBefore = (await control(f.service, '/records/requests?path=/ws/notifications')).body.requests.length;
    const held = connect({ token, device_id: 'windows-held00000000' });
    let said: unknown = null;
    held.ws.once('message', (m) => (said = m.toString()));
    // The upgrade arrived and is recorded, but no answer went out.
    await expect.poll(async () => (await control(f.service, '/records/requests?path=/ws/notifications')).body.requests.length).toBe(upgradesBefore + 1);
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(held.ws.readyState).toBe(WebSocket.CONNECTING);
    expect(said).toBeNull();
    expect((await control(f.service, '/ws/clients')).body.clients.some((c: { device_id: string }) => c.device_id === 'windows-held00000000')).toBe(false);

    await control(f.service, '/settings', { ws_hold_upgrades: false });
    expect(await held.next()).toEqual({ type: 'connected' });
    expect((await control(f.service, '/ws/clients')).body.clients.some((c: { device_id: string }) => c.device_id === 'windows-held00000000')).toBe(true);
    held.ws.close();
  });

  it.each([
    ['a close code', { code: 4001, reason: 'test' }, 4001],
    ['an authentication failure', { code: 1008, reason: 'Invalid token' }, 1008],
    ['a cut connection', { terminate: true }, 1006],
  ])('drops the connection with %s', async (_name, body, code) => {
    const peer = await open();
    expect((await control(f.service, '/ws/drop', body)).body.dropped).toBeGreaterThanOrEqual(1);
    expect((await peer.closed).code).toBe(code);
  });

  it.each([
    ['no token', () => ({ device_id: 'windows-0123456789ab' })],
    ['a foreign token', () => ({ token: signJwt({ sub: 'x', iss: 'x', iat: 1, exp: 9e9 }, Buffer.alloc(32)), device_id: 'd' })],
    ['an expired token', () => ({ token: signJwt({ sub: 'x', iss: 'x', iat: 1, exp: 2 }, f.service.ctx.jwtKey), device_id: 'd' })],
    ['no device id', () => ({ token })],
  ])('closes with 1008 for %s before saying connected', async (_name, query) => {
    const peer = connect(query());
    let said: unknown = null;
    peer.ws.on('message', (m) => (said = m.toString()));
    expect((await peer.closed).code).toBe(1008);
    expect(said).toBeNull();
  });

  it('refuses other paths on the API origin', async () => {
    const ws = new WebSocket(`${f.service.ready.api.replace('http', 'ws')}/ws/other?token=${token}&device_id=d`);
    const error = await new Promise<Error>((resolve) => ws.on('error', resolve));
    expect(error.message).toContain('404');
  });
});
