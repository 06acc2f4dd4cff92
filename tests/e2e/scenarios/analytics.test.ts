// The page's analytics as the ingestion host receives them, across a sign-in
// and a sign-out: every event and exception carries the version and the
// platform, the page's own uncaught errors arrive once each, the user's id
// until the sign-out and a new anonymous one after it, which gets no person
// properties.
import { expect, it } from 'vitest';
import { waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { button, idToken, signInByEmail, signOut, startWithProvider } from '../src/sign-in.ts';

const e2e = useDesktop();

interface Recorded {
  seq: number;
  event: string;
  distinct_id: string;
  properties: Record<string, unknown> & { $exception_list?: { value: string; mechanism: { handled: boolean } }[] };
  $set: Record<string, unknown> | null;
}

// The client sends a batch every 10 s.
const FLUSH_WAIT_MS = 40_000;

function subOf(token: string): string {
  return (JSON.parse(Buffer.from(token.split('.')[1]!, 'base64url').toString('utf8')) as { sub: string }).sub;
}

it('carries the version and platform everywhere, sends uncaught errors once, and keeps person properties to the signed-in user', async () => {
  const { service } = e2e.desktop;
  const email = `analytics.${Date.now()}@example.test`;
  const app = await startWithProvider(e2e, 'workos');
  await signInByEmail(app, service, { email, purpose: 'otp' });
  const sub = subOf((await idToken(app))!);
  const records = () => service.records<Recorded>('analytics');
  const exceptionOf = (message: string) => (e: Recorded) => e.event === '$exception' && e.properties.$exception_list?.[0]?.value === message;

  // Signed in: an event, an uncaught error and an unhandled rejection of the page.
  await (await button(app, 'Velkor')).click();
  await app.script(`setTimeout(() => { throw new Error('uncaught boom'); });
    setTimeout(() => { Promise.reject(new Error('rejected boom')); });`);
  await waitFor('the signed-in events at the analytics host', async () => {
    const seen = await records();
    return ['uncaught boom', 'rejected boom'].every((m) => seen.some(exceptionOf(m))) && seen.some((e) => e.event === 'Velkor Tab Opened');
  }, FLUSH_WAIT_MS);

  // Signed out: an event of the now anonymous user.
  await signOut(app);
  await app.invoke('plugin:window|close');
  const after = await waitFor('"Session Summary" after the sign-out', async () =>
    (await records()).find((e) => e.event === 'Session Summary'), FLUSH_WAIT_MS);

  const seen = await records();
  for (const e of seen) expect({ event: e.event, ...e.properties }).toMatchObject({ event: e.event, app_version: '1.6.19', platform: 'windows' });
  for (const message of ['uncaught boom', 'rejected boom']) {
    const sent = seen.filter(exceptionOf(message));
    expect(sent.map((e) => [e.distinct_id, e.properties.$exception_list![0]!.mechanism.handled])).toEqual([[sub, false]]);
  }
  expect(seen.find((e) => e.event === 'Velkor Tab Opened')!.distinct_id).toBe(sub);
  expect(seen.some((e) => e.distinct_id === sub && e.$set?.user_tier !== undefined)).toBe(true);

  const anonymous = after.distinct_id;
  expect(anonymous).not.toBe(sub);
  const signedInAt = seen.findIndex((e) => e.event === '$identify' && e.distinct_id === sub);
  const anonymousBefore = seen.slice(0, signedInAt).map((e) => e.distinct_id);
  expect(anonymousBefore).not.toContain(anonymous);
  expect(seen.filter((e) => e.distinct_id === anonymous && e.$set !== null)).toEqual([]);
});
