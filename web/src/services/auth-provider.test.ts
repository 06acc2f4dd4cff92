// The provider choice and the auth configuration request, against the
// stand-in service: the service's answer is stored for the next start, the
// run keeps the provider it started with, and every failure is silent.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeCredentials } from '../native/testing/fake-credentials';
import type { FakeNative } from '../native/testing/fake-native';
import { installNativeOver, StandIn } from '../testing/stand-in';

type Module = typeof import('./auth-provider');

const providerKey = 'talvexia_auth_provider';
const deviceKey = 'talvexia_device_id';
const realSetTimeout = globalThis.setTimeout;
const tick = (ms = 10) => new Promise((done) => realSetTimeout(done, ms));

let standIn: StandIn;
let native: FakeNative;
let credentials: FakeCredentials;

// A new run of the front end: the module loads again, with no provider set.
async function start(): Promise<Module> {
  vi.resetModules();
  const module = await import('./auth-provider');
  await module.loadStoredAuthProvider();
  return module;
}

beforeAll(async () => {
  standIn = await StandIn.start();
}, 30_000);
afterAll(() => standIn.stop());
beforeEach(async () => {
  ({ native, credentials } = installNativeOver(standIn));
  await standIn.control('/faults', undefined, 'DELETE');
  await standIn.control('/settings', { auth_provider: 'workos' });
  await standIn.forgetRecords();
});
afterEach(() => {
  vi.useRealTimers();
  native.uninstall();
});

describe('provider in force', () => {
  it.each([
    ['nothing stored', 'workos', undefined],
    ['cognito stored', 'cognito', 'cognito'],
    ['native stored', 'native', 'native'],
    ['an unknown text stored', 'workos', 'okta'],
  ])('%s: the run uses %s', async (_case, expected, stored) => {
    if (stored) credentials.values.set(providerKey, stored);
    expect((await start()).getAuthProvider()).toBe(expected);
  });

  it('keeps the default when the stored value cannot be read', async () => {
    credentials.values.set(providerKey, 'cognito');
    credentials.fail('get', providerKey, 'Failed to decode credential: bad');
    expect((await start()).getAuthProvider()).toBe('workos');
  });

  it.each([
    ['cognito', false, '/api/auth/native'],
    ['native', true, '/api/auth/native'],
    ['workos', true, '/api/auth/workos'],
  ])('%s: native issuer mode %s, one-time codes under %s', async (provider, nativeIssuer, path) => {
    credentials.values.set(providerKey, provider);
    const module = await start();
    expect(module.isNativeIssuerMode()).toBe(nativeIssuer);
    expect(module.otpBaseUrl()).toBe(`http://127.0.0.1:47800${path}`);
  });
});

describe('fetchAuthConfig', () => {
  it("stores the service's provider, which takes effect only at the next start", async () => {
    await standIn.control('/settings', { auth_provider: 'cognito' });
    const run = await start();
    await run.fetchAuthConfig();
    expect(credentials.values.get(providerKey)).toBe('cognito');
    expect(run.getAuthProvider()).toBe('workos');
    expect((await start()).getAuthProvider()).toBe('cognito');
  });

  it('asks with the device id, as JSON and without authorization; a first start makes a "win-" id', async () => {
    await (await start()).fetchAuthConfig();
    const deviceId = credentials.values.get(deviceKey)!;
    expect(deviceId).toMatch(/^win-[0-9a-z]{1,12}$/);
    const [request] = await standIn.requests('api', '/api/auth/config');
    expect(request.url).toBe(`/api/auth/config?device_id=${deviceId}`);
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.headers.authorization).toBeUndefined();
  });

  it.each(['win-abc123', 'windows-0123456789ab', 'windows-3f0c1b52-8f5e-4d0e-9a6f-2c1d5e7b9a10', 'odd id/&?'])(
    'uses a stored device id %s unchanged',
    async (stored) => {
      credentials.values.set(deviceKey, stored);
      await (await start()).fetchAuthConfig();
      expect(credentials.values.get(deviceKey)).toBe(stored);
      const [request] = await standIn.requests('api', '/api/auth/config');
      expect(new URL(request.url, 'http://x').searchParams.get('device_id')).toBe(stored);
    },
  );

  it.each([
    ['an unknown provider', { status: 200, body: '{"auth_provider":"okta"}' }],
    ['no provider field', { status: 200, body: '{}' }],
    ['a body that is not JSON', { status: 200, body: '<html>oops</html>' }],
    ['a failure status', { status: 503, body: '{"auth_provider":"cognito"}' }],
  ])('stores nothing for %s and resolves', async (_case, answer) => {
    credentials.values.set(providerKey, 'native');
    await standIn.fault({ path: '/api/auth/config', ...answer });
    await expect((await start()).fetchAuthConfig()).resolves.toBeUndefined();
    expect(credentials.values.get(providerKey)).toBe('native');
  });

  it('resolves silently when the store cannot be written or the bridge refuses', async () => {
    await standIn.control('/settings', { auth_provider: 'cognito' });
    credentials.fail('save', providerKey, 'Failed to write credential file: disk full');
    await expect((await start()).fetchAuthConfig()).resolves.toBeUndefined();
    native.refuse('plugin:http|fetch', 'url not allowed on the configured scope');
    await expect((await start()).fetchAuthConfig()).resolves.toBeUndefined();
    expect(credentials.values.has(providerKey)).toBe(false);
  });

  it('gives up after 8 seconds on a request the service holds', async () => {
    await standIn.control('/settings', { auth_provider: 'cognito' });
    await standIn.fault({ path: '/api/auth/config', hang: true });
    const run = await start();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    let settled = false;
    const pending = run.fetchAuthConfig().then(() => (settled = true));
    while ((await standIn.requests('api', '/api/auth/config')).length === 0) await tick();
    await vi.advanceTimersByTimeAsync(7_999);
    await tick(50);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await pending;
    expect(native.callsOf('plugin:http|fetch_cancel')).toHaveLength(1);
    expect(credentials.values.has(providerKey)).toBe(false);
  });
});
