// The session against a service that answers late or keeps refusing, in the
// real app: a token refresh that the service holds until after the user has
// signed out brings nothing back, and a socket that is refused while every
// refresh succeeds is tried again only by the back-off.
import { expect, it } from 'vitest';
import { sleep, waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import type { RecordedRequest } from '../src/service.ts';
import { credential, signInByEmail, signOut, startWithProvider, waitForSignedIn } from '../src/sign-in.ts';

const e2e = useDesktop();
const REFRESH_PATH = '/api/auth/native/token';
const SOCKET_PATH = '/ws/notifications';
// The app refreshes 300 s before expiry: such a token is refreshed about 3 s after it arrives.
const SHORT_LIFETIME_S = 303;
const BACK_OFF_MS = [1_000, 2_000, 4_000, 8_000, 16_000, 32_000, 60_000];
const REFUSED_MS = 60_000;


async function requestsAfter(path: string, seq: number): Promise<RecordedRequest[]> {
  return (await e2e.desktop.service.records('requests', { path, origin: 'api', since: String(seq) }));
}

async function lastSeq(): Promise<number> {
  return (await e2e.desktop.service.records('requests')).at(-1)?.seq ?? 0;
}

async function socketsOf(email: string): Promise<unknown[]> {
  const { clients } = await e2e.desktop.service.control<{ clients: { email: string }[] }>('/ws/clients');
  return clients.filter((c) => c.email === email);
}

it('a service that refuses the socket for a minute while the refresh succeeds: attempts only by the back-off, one refresh per refusal, connected again after', async () => {
  const { service } = e2e.desktop;
  const email = `refused.${Date.now()}@example.test`;
  const app = await startWithProvider(e2e, 'workos');
  await signInByEmail(app, service, { email, purpose: 'otp' });
  await waitFor('the socket', async () => (await socketsOf(email)).length === 1);

  await service.control('/settings', { ws_refuse_upgrades: true });
  let upgrades: RecordedRequest[];
  let refreshes: RecordedRequest[];
  let refusedAt: number;
  try {
    const seq = await lastSeq();
    refusedAt = Date.now();
    await service.control('/ws/drop', { code: 1008, reason: 'Refused', email });
    await sleep(REFUSED_MS);
    upgrades = await requestsAfter(SOCKET_PATH, seq);
    refreshes = await requestsAfter(REFRESH_PATH, seq);
  } finally {
    await service.control('/settings', { ws_refuse_upgrades: false });
  }

  // As many as the back-off delays that fit into the minute, each after its delay.
  const fitting = BACK_OFF_MS.filter((_, n) => BACK_OFF_MS.slice(0, n + 1).reduce((a, b) => a + b) <= REFUSED_MS).length;
  expect(upgrades.length).toBeGreaterThanOrEqual(2);
  expect(upgrades.length).toBeLessThanOrEqual(fitting);
  const starts = [refusedAt, ...upgrades.map((u) => Date.parse(u.at))];
  for (let n = 1; n < starts.length; n++) {
    expect(starts[n]! - starts[n - 1]!, `the wait before attempt ${n}`).toBeGreaterThanOrEqual(BACK_OFF_MS[n - 1]! - 50);
  }
  // The first refusal and each refused attempt: one refresh each at most.
  expect(refreshes.length).toBeGreaterThanOrEqual(1);
  expect(refreshes.length).toBeLessThanOrEqual(upgrades.length + 1);

  await waitFor('the socket once the service accepts again', async () => (await socketsOf(email)).length === 1, 60_000, 250);
  await waitForSignedIn(app, email);
  await signOut(app);
}, 300_000);

it('a refresh held by the service until after sign-out brings nothing back: no token file, no socket, no notification', async () => {
  const { service, notifications } = e2e.desktop;
  const email = `held.${Date.now()}@example.test`;
  const app = await startWithProvider(e2e, 'workos');
  await service.control('/settings', { token_lifetime_s: SHORT_LIFETIME_S });
  try {
    await service.control('/faults', { path: REFRESH_PATH, hold: true });
    const seq = await lastSeq();
    await signInByEmail(app, service, { email, purpose: 'otp' });
    await waitFor('the refresh to reach the service', async () => (await requestsAfter(REFRESH_PATH, seq)).length > 0, 15_000);
    await signOut(app);
    await waitFor('the socket to close', async () => (await socketsOf(email)).length === 0);
    const signedOutSeq = await lastSeq();

    expect(await service.control<{ released: number }>('/faults/release', {})).toEqual({ released: 1 });
    // The refresh's answer, its subscription check and its reconnect (after 500 ms) would be done by then.
    await sleep(5_000);
    for (const key of ['talvexia_id_token', 'talvexia_access_token', 'talvexia_refresh_token', 'talvexia_user_email']) {
      expect(await credential(app, key), key).toBeNull();
    }
    expect(await socketsOf(email)).toEqual([]);
    expect(await requestsAfter(SOCKET_PATH, signedOutSeq)).toEqual([]);
    const pushed = await service.control<{ delivered: number }>('/push', { title: `After Sign-out ${Date.now()}`, company: 'acme', email });
    expect(pushed.delivered).toBe(0);
    await sleep(1_000);
    expect(await notifications.displayedCount()).toBe(0);
    expect(await app.script(`return document.body.innerText.includes('Sign in to your account')`)).toBe(true);
  } finally {
    await service.control('/faults', undefined, 'DELETE');
    await service.control('/settings', { token_lifetime_s: 3600 });
  }
}, 180_000);
