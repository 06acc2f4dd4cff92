// The auth store against the stand-in service: the session at start, token
// refresh with one exchange in flight and its route, the proactive timer,
// the subscription check, sign-out, the completion steps of a sign-in and
// the component hook.
import { act, renderHook } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cognitoConfig, credentialKeys, identityProviderEndpoint } from '../config';
import type { FakeCredentials } from '../native/testing/fake-credentials';
import type { FakeNative } from '../native/testing/fake-native';
import { notificationSocket } from '../notifications/notification-socket';
import { identifyUser, resetAnalytics, setUserProperties, trackEvent } from '../services/analytics';
import { api } from '../services/api';
import { setAuthProvider, type AuthProvider } from '../services/auth-provider';
import { installNativeOver, StandIn } from '../testing/stand-in';
import { until } from '../testing/until';
import { AuthStore, decodeJWT, maxTimerDelayMs, SessionEndedError, tierFromState, useAuthOf, type AuthState, type SignInRoutes } from './auth-store';
import { CognitoError } from './cognito';

vi.mock('../services/analytics', () => ({
  identifyUser: vi.fn(),
  resetAnalytics: vi.fn(),
  setUserProperties: vi.fn(),
  trackEvent: vi.fn(),
  trackStateChange: vi.fn(),
}));

interface Session {
  idToken: string;
  accessToken: string;
  refreshToken: string;
}

let standIn: StandIn;
let native: FakeNative;
let credentials: FakeCredentials;
let product: Session;
let pool: Session;
const stores: AuthStore[] = [];

const noRoutes = (): SignInRoutes => ({ email: {} as SignInRoutes['email'], browser: {} as SignInRoutes['browser'] });
const makeStore = () => {
  const store = new AuthStore(noRoutes);
  stores.push(store);
  return store;
};

const jwt = (claims: Record<string, unknown>) => ['e30', Buffer.from(JSON.stringify(claims)).toString('base64url'), 'sig'].join('.');
const nowSeconds = () => Math.floor(Date.now() / 1_000);
const claimsOf = (token: string) => decodeJWT(token)!;
// A token of the product's service that the store finds expired or about to expire.
const productTokenExpiringIn = (seconds: number) => jwt({ ...claimsOf(product.idToken), exp: nowSeconds() + seconds });

const failure = (pending: Promise<unknown>) => pending.then(() => null, (error: unknown) => error);

// Requests the page started through the HTTP bridge to a path.
function sent(path: string): number {
  return native.callsOf('plugin:http|fetch').filter((args) => new URL((args.clientConfig as { url: string }).url).pathname === path).length;
}
const exchanges = () => sent('/api/auth/native/token');
const poolCalls = () =>
  native.callsOf('plugin:http|fetch').filter((args) => {
    const config = args.clientConfig as { url: string; data: string | null };
    return config.url.startsWith(identityProviderEndpoint) && atob(config.data ?? '').includes('REFRESH_TOKEN_AUTH');
  }).length;
const subscriptionChecks = () => sent('/api/users/me/subscription');

function seed(session: Partial<Session> & { email?: string }): void {
  const values = credentials.values;
  if (session.idToken) values.set(credentialKeys.idToken, session.idToken);
  if (session.accessToken) values.set(credentialKeys.accessToken, session.accessToken);
  if (session.refreshToken) values.set(credentialKeys.refreshToken, session.refreshToken);
  if (session.email) values.set(credentialKeys.userEmail, session.email);
}

async function poolSignIn(email: string): Promise<Session> {
  const call = async (action: string, body: Record<string, unknown>) => {
    const answer = await fetch(`${standIn.ready.idp}/`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-amz-json-1.1', 'X-Amz-Target': `AWSCognitoIdentityProviderService.${action}` },
      body: JSON.stringify({ ClientId: cognitoConfig.clientId, ...body }),
    });
    return answer.json();
  };
  const password = 'Aa1!pool-password';
  await call('SignUp', { Username: email, Password: password, UserAttributes: [{ Name: 'email', Value: email }] });
  const { code } = await standIn.control<{ code: string }>(`/codes/last?email=${encodeURIComponent(email)}&purpose=signup`);
  await call('ConfirmSignUp', { Username: email, ConfirmationCode: code });
  const { AuthenticationResult: result } = await call('InitiateAuth', {
    AuthFlow: 'USER_PASSWORD_AUTH',
    AuthParameters: { USERNAME: email, PASSWORD: password },
  });
  return { idToken: result.IdToken, accessToken: result.AccessToken, refreshToken: result.RefreshToken };
}

const productEmail = 'ann@example.test';
const poolEmail = 'pat@example.test';

beforeAll(async () => {
  standIn = await StandIn.start();
  const tokens = await standIn.signIn(productEmail);
  product = { idToken: tokens.access_token, accessToken: tokens.access_token, refreshToken: tokens.refresh_token };
  pool = await poolSignIn(poolEmail);
}, 30_000);
afterAll(() => standIn.stop());
beforeEach(async () => {
  ({ native, credentials } = installNativeOver(standIn));
  native.answer('enable_autostart', null);
  setAuthProvider('workos');
  localStorage.clear();
  vi.mocked(identifyUser).mockClear();
  vi.mocked(resetAnalytics).mockClear();
  vi.mocked(setUserProperties).mockClear();
  vi.mocked(trackEvent).mockClear();
  await standIn.control('/faults', undefined, 'DELETE');
  await standIn.control('/settings', { subscription: { preset: 'beta' } });
  await standIn.forgetRecords();
});
afterEach(async () => {
  // Spies on faked timers first, so the real timers are what stays.
  vi.restoreAllMocks();
  vi.useRealTimers();
  // No store keeps a timer or a request going into the next test.
  for (const store of stores.splice(0)) await store.clearSession().catch(() => {});
  native.uninstall();
});

const useFakeClock = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });

describe('start', () => {
  it('restores a valid stored session in one change, identifies the user and checks the subscription', async () => {
    seed({ ...product, email: productEmail });
    const store = makeStore();
    const seen: AuthState[] = [];
    store.subscribe((state) => seen.push(state));
    await store.start();

    expect(seen.find((state) => state.isAuthenticated)).toMatchObject({ isLoading: false, idToken: product.idToken, userEmail: productEmail });
    expect(store.getState()).toMatchObject({
      isAuthenticated: true,
      isLoading: false,
      subscriptionStatus: 'active',
      isBeta: true,
      plan: 'velkor',
      canAutoApply: true,
      hasVelkorAccess: true,
      velkorPrice: '$29 a month',
      alertsPrice: '$9 a month',
    });
    expect(identifyUser).toHaveBeenCalledExactlyOnceWith(claimsOf(product.idToken).sub, productEmail, {});
    expect(exchanges()).toBe(0);
    expect(subscriptionChecks()).toBe(1);
  });

  it.each([
    ['settles', (release: () => void) => release()],
    ['fails', (_: () => void, refuse: () => void) => refuse()],
  ])('shows a valid stored session as signed in only once its hold %s', async (_, end) => {
    seed({ ...product, email: productEmail });
    const store = makeStore();
    let release!: () => void;
    let refuse!: () => void;
    const hold = vi.fn(() => new Promise<void>((resolve, reject) => ((release = resolve), (refuse = () => reject(new Error('no'))))));
    store.holdStoredSignInFor(hold);
    const started = store.start();
    await until(() => hold.mock.calls.length === 1, 'the hold');
    expect(store.getState()).toMatchObject({ isLoading: true, isAuthenticated: false });
    end(release, refuse);
    await started;
    expect(store.getState()).toMatchObject({ isLoading: false, isAuthenticated: true, idToken: product.idToken });
  });

  it('stays signed out with a stored token but no stored e-mail, and keeps the tokens', async () => {
    seed(product);
    const store = makeStore();
    await store.start();
    expect(store.getState()).toMatchObject({ isAuthenticated: false, isLoading: false });
    expect(credentials.values.get(credentialKeys.idToken)).toBe(product.idToken);
    expect(native.callsOf('delete_credential')).toEqual([]);
    expect(exchanges()).toBe(0);
  });

  it('leaves the user signed out and deletes nothing when the store cannot be read', async () => {
    seed({ ...product, email: productEmail });
    credentials.fail('get', credentialKeys.userEmail, 'Failed to decode credential: bad');
    const store = makeStore();
    await store.start();
    expect(store.getState()).toMatchObject({ isAuthenticated: false, isLoading: false });
    expect(native.callsOf('delete_credential')).toEqual([]);
  });

  it('keeps the spinner for an expired token until the refresh, its check and the reconnect are done', async () => {
    seed({ ...product, idToken: productTokenExpiringIn(-60), email: productEmail });
    let reconnected!: () => void;
    const reconnect = vi.spyOn(notificationSocket, 'reconnect').mockReturnValue(new Promise<void>((resolve) => (reconnected = resolve)));
    const store = makeStore();
    const started = store.start();

    await until(() => reconnect.mock.calls.length === 1, 'the reconnect');
    expect(subscriptionChecks()).toBe(1);
    expect(store.getState()).toMatchObject({ isLoading: true, isAuthenticated: true, subscriptionStatus: 'active' });
    reconnected();
    await started;
    expect(store.getState()).toMatchObject({ isLoading: false, isAuthenticated: true });
    expect(exchanges()).toBe(1);
    expect(store.getState().idToken).toBe(credentials.values.get(credentialKeys.idToken));
    expect(store.getState().idToken).not.toBe(product.idToken);
  });

  it('refreshes a token without an expiry at start, since a start needs one in the future', async () => {
    const { exp: _, ...withoutExpiry } = claimsOf(product.idToken);
    seed({ ...product, idToken: jwt(withoutExpiry), email: productEmail });
    const store = makeStore();
    await store.start();
    expect(exchanges()).toBe(1);
    expect(store.getState()).toMatchObject({ isAuthenticated: true, isLoading: false });
  });

  it("signs out after a refused pool refresh, with one Auth Error and the pool's message", async () => {
    seed({ ...pool, idToken: jwt({ ...claimsOf(pool.idToken), exp: nowSeconds() - 60 }), refreshToken: 'revoked', email: poolEmail });
    const store = makeStore();
    await store.start();
    expect(trackEvent).toHaveBeenCalledExactlyOnceWith('Auth Error', {
      stage: 'cognito_InitiateAuth',
      error_type: 'NotAuthorizedException',
      error_message: 'Invalid Refresh Token',
      status_code: 400,
    });
    expect(store.getState()).toMatchObject({ isAuthenticated: false, isLoading: false, error: 'Invalid Refresh Token' });
    expect(credentials.values.has(credentialKeys.idToken)).toBe(false);
  });

  it('ends the spinner when the sign-out after a failed refresh fails too', async () => {
    seed({ idToken: productTokenExpiringIn(-60), email: productEmail });
    credentials.fail('delete', credentialKeys.userEmail, 'Failed to delete credential file: Permission denied (os error 13)');
    const store = makeStore();
    await failure(store.start());
    expect(store.getState()).toMatchObject({ isLoading: false, isAuthenticated: false });
  });
});

describe('refresh', () => {
  it('gives every caller during a refresh the same exchange and the same result', async () => {
    seed({ ...product, idToken: productTokenExpiringIn(100), email: productEmail });
    const store = makeStore();
    const results = await Promise.all([
      store.getIdToken(),
      store.getIdToken(),
      store.refreshSession(),
      store.refreshSession(),
      store.attemptRefresh(),
    ]);
    const fresh = credentials.values.get(credentialKeys.idToken);
    expect(results).toEqual([fresh, fresh, undefined, undefined, true]);
    expect(exchanges()).toBe(1);
    expect(subscriptionChecks()).toBe(1);
    await store.refreshSession();
    expect(exchanges()).toBe(2);
  });

  it('makes one exchange for five API requests that all get 401 at once', async () => {
    seed({ ...product, email: productEmail });
    const store = makeStore();
    await store.start();
    await standIn.fault({ path: '/api/users/me', status: 401, count: 5 });
    const users = await Promise.all(Array.from({ length: 5 }, () => api.users.getCurrentUser()));
    expect(users.map((user) => (user as { email?: string }).email)).toEqual(Array(5).fill(productEmail));
    expect(exchanges()).toBe(1);
  });

  it("signs out when the refresh's own subscription check gets 401, without a second exchange or a reconnect", async () => {
    seed({ ...product, email: productEmail });
    const store = makeStore();
    const reconnect = vi.spyOn(notificationSocket, 'reconnect');
    await standIn.fault({ path: '/api/users/me/subscription', status: 401, count: 3 });
    expect(await failure(store.refreshSession())).toBeInstanceOf(SessionEndedError);
    expect(reconnect).not.toHaveBeenCalled();
    expect(exchanges()).toBe(1);
    expect(subscriptionChecks()).toBe(1);
    expect(store.getState()).toMatchObject({ isAuthenticated: false, subscriptionStatus: 'inactive' });
    expect(credentials.values.has(credentialKeys.refreshToken)).toBe(false);
  });

  type RouteRow = [string, () => string, AuthProvider, 'native' | 'pool'];
  it.each<RouteRow>([
    ['an issuer with "/native" under "cognito"', () => product.idToken, 'cognito', 'native'],
    ['a pool issuer under "workos"', () => pool.idToken, 'workos', 'pool'],
    ['no issuer under "cognito"', () => jwt({ sub: 'u1' }), 'cognito', 'pool'],
    ['no issuer under "native"', () => jwt({ sub: 'u1' }), 'native', 'native'],
    ['not a JWT under "workos"', () => 'opaque', 'workos', 'native'],
    ['not a JWT under "cognito"', () => 'opaque', 'cognito', 'pool'],
  ])('takes the route of the token: %s', async (_, idToken, provider, route) => {
    setAuthProvider(provider);
    seed({ idToken: idToken(), refreshToken: route === 'native' ? product.refreshToken : pool.refreshToken });
    const store = makeStore();
    await store.refreshSession();
    expect([exchanges(), poolCalls()]).toEqual(route === 'native' ? [1, 0] : [0, 1]);
  });

  it('stores both pool tokens and keeps the refresh token', async () => {
    seed({ ...pool, email: poolEmail });
    const store = makeStore();
    await store.refreshSession();
    const storedId = credentials.values.get(credentialKeys.idToken)!;
    expect(claimsOf(storedId).email).toBe(poolEmail);
    expect(credentials.values.get(credentialKeys.accessToken)).not.toBe(pool.accessToken);
    expect(credentials.values.get(credentialKeys.refreshToken)).toBe(pool.refreshToken);
    expect(store.getState()).toMatchObject({ idToken: storedId, isAuthenticated: true, userEmail: poolEmail });
  });

  it('stores the new refresh token of a native answer that carries one', async () => {
    seed({ ...product, email: productEmail });
    await standIn.fault({ path: '/api/auth/native/token', status: 200, body: JSON.stringify({ access_token: product.idToken, refresh_token: 'rotated' }) });
    await makeStore().refreshSession();
    expect(credentials.values.get(credentialKeys.refreshToken)).toBe('rotated');
  });

  it.each([
    ['no refresh token', null, 'REQUEST_FAILED', 'No refresh token available'],
    ['401', { status: 401 }, 'NOT_AUTHORIZED', 'Session expired'],
    ['500', { status: 500 }, 'REQUEST_FAILED', 'Native refresh failed: 500'],
    ['an answer without a token', { status: 200, body: '{"token_type":"Bearer"}' }, 'AUTHENTICATION_FAILED', 'AUTHENTICATION_FAILED'],
  ])('fails a native refresh with %s and changes nothing', async (_, fault, type, message) => {
    const stale = productTokenExpiringIn(100);
    seed({ idToken: stale, refreshToken: fault === null ? undefined : product.refreshToken, email: productEmail });
    if (fault) await standIn.fault({ path: '/api/auth/native/token', ...fault });
    const store = makeStore();
    const error = await failure(store.refreshSession());
    expect(error).toBeInstanceOf(CognitoError);
    expect(error).toMatchObject({ type, message });
    expect(credentials.values.get(credentialKeys.idToken)).toBe(stale);
    expect(store.getState().isAuthenticated).toBe(false);
  });

  it('stores the new tokens of a refresh without a stored e-mail and leaves the state alone', async () => {
    seed(product);
    const store = makeStore();
    const before = store.getState();
    await store.refreshSession();
    expect(credentials.values.get(credentialKeys.idToken)).not.toBe(product.idToken);
    expect(store.getState()).toBe(before);
    expect(subscriptionChecks()).toBe(0);
  });
});

describe('usable token', () => {
  it('hands out a token without an expiry unchanged and sets no timer', async () => {
    useFakeClock();
    const token = jwt({ sub: 'u1' });
    seed({ idToken: token });
    const store = makeStore();
    expect(await store.getIdToken()).toBe(token);
    store.scheduleProactiveRefresh(token);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('signs out when the refresh is not authorized', async () => {
    seed({ ...product, idToken: productTokenExpiringIn(100), email: productEmail });
    await standIn.fault({ path: '/api/auth/native/token', status: 401 });
    const store = makeStore();
    store.setState({ isAuthenticated: true });
    expect(await store.getIdToken()).toBeNull();
    expect(store.getState().isAuthenticated).toBe(false);
    expect(credentials.values.has(credentialKeys.refreshToken)).toBe(false);
  });

  it('keeps the session when the refresh fails otherwise', async () => {
    seed({ ...product, idToken: productTokenExpiringIn(100), email: productEmail });
    await standIn.fault({ path: '/api/auth/native/token', status: 503 });
    const store = makeStore();
    store.setState({ isAuthenticated: true });
    expect(await store.getIdToken()).toBeNull();
    expect(store.getState().isAuthenticated).toBe(true);
    expect(credentials.values.has(credentialKeys.refreshToken)).toBe(true);
  });
});

describe('proactive refresh', () => {
  it('refreshes at once a token that expires within 300 s', async () => {
    useFakeClock();
    seed({ ...product, email: productEmail });
    const store = makeStore();
    store.scheduleProactiveRefresh(productTokenExpiringIn(299));
    await until(() => exchanges() === 1, 'the exchange');
  });

  it('refreshes 300 s before the expiry and not earlier', async () => {
    useFakeClock();
    seed({ ...product, email: productEmail });
    const store = makeStore();
    store.scheduleProactiveRefresh(productTokenExpiringIn(3_600));
    await vi.advanceTimersByTimeAsync(3_299_000);
    expect(exchanges()).toBe(0);
    await vi.advanceTimersByTimeAsync(1_000);
    await until(() => exchanges() === 1, 'the exchange');
  });

  it('does not fire at once when the delay is beyond the longest timer', async () => {
    useFakeClock();
    seed({ ...product, email: productEmail });
    const store = makeStore();
    const delayMs = 40 * 24 * 3_600_000;
    expect(delayMs).toBeGreaterThan(maxTimerDelayMs);
    store.scheduleProactiveRefresh(productTokenExpiringIn(delayMs / 1_000 + 300));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(exchanges()).toBe(0);
    await vi.advanceTimersByTimeAsync(delayMs - 61_000);
    expect(exchanges()).toBe(0);
    await vi.advanceTimersByTimeAsync(1_000);
    await until(() => exchanges() === 1, 'the exchange');
  });

  it('keeps one timer: a new schedule replaces the old, sign-out cancels it', async () => {
    useFakeClock();
    seed({ ...product, email: productEmail });
    const store = makeStore();
    store.scheduleProactiveRefresh(productTokenExpiringIn(1_000));
    store.scheduleProactiveRefresh(productTokenExpiringIn(2_000));
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1_000_000);
    expect(exchanges()).toBe(0);
    await store.clearSession();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('subscription check', () => {
  beforeEach(() => seed({ ...product, email: productEmail }));

  // The waits the check asked for, among every timer that was set.
  const retryWaits = (timers: { mock: { calls: unknown[][] } }) =>
    timers.mock.calls.map(([, ms]) => ms).filter((ms) => ms === 1_000 || ms === 2_000);

  it('tries again after 1 s and then 2 s: 500, 500, then 200', async () => {
    useFakeClock();
    const timers = vi.spyOn(globalThis, 'setTimeout');
    await standIn.fault({ path: '/api/users/me/subscription', status: 500, count: 2 });
    const store = makeStore();
    const check = store.checkSubscription();
    await until(() => retryWaits(timers).length === 1, 'the first wait');
    expect(subscriptionChecks()).toBe(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(subscriptionChecks()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await until(() => retryWaits(timers).length === 2, 'the second wait');
    expect(subscriptionChecks()).toBe(2);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(subscriptionChecks()).toBe(2);
    expect(store.getState().subscriptionStatus).toBe('checking');
    await vi.advanceTimersByTimeAsync(1);
    await check;
    expect(subscriptionChecks()).toBe(3);
    expect(retryWaits(timers)).toEqual([1_000, 2_000]);
    expect(store.getState().subscriptionStatus).toBe('active');
  });

  it('ends with "error" after three failures and keeps the plan fields of the last good check', async () => {
    const store = makeStore();
    await store.checkSubscription();
    useFakeClock();
    const timers = vi.spyOn(globalThis, 'setTimeout');
    await standIn.fault({ path: '/api/users/me/subscription', status: 200, body: 'not json' });
    const check = store.checkSubscription();
    await until(() => retryWaits(timers).length === 1, 'the first wait');
    await standIn.fault({ path: '/api/users/me/subscription', status: 502, count: 2 });
    await vi.advanceTimersByTimeAsync(1_000);
    await until(() => retryWaits(timers).length === 2, 'the second wait');
    await vi.advanceTimersByTimeAsync(2_000);
    await check;
    expect(subscriptionChecks()).toBe(4);
    expect(store.getState()).toMatchObject({ subscriptionStatus: 'error', plan: 'velkor', canAutoApply: true, velkorPrice: '$29 a month' });
  });

  it('refreshes on a 401 and leaves the check to the refresh', async () => {
    await standIn.fault({ path: '/api/users/me/subscription', status: 401 });
    const store = makeStore();
    await store.checkSubscription();
    expect(exchanges()).toBe(1);
    expect(subscriptionChecks()).toBe(2);
    expect(store.getState()).toMatchObject({ subscriptionStatus: 'active', isAuthenticated: true });
  });

  it('signs out on a 401 when the refresh fails', async () => {
    await standIn.fault({ path: '/api/users/me/subscription', status: 401 });
    await standIn.fault({ path: '/api/auth/native/token', status: 500 });
    const store = makeStore();
    store.setState({ isAuthenticated: true });
    await store.checkSubscription();
    expect(store.getState()).toMatchObject({ subscriptionStatus: 'inactive', isAuthenticated: false });
  });

  it('is "inactive" without a token, and asks nothing', async () => {
    credentials.values.clear();
    const store = makeStore();
    await store.checkSubscription();
    expect(store.getState().subscriptionStatus).toBe('inactive');
    expect(subscriptionChecks()).toBe(0);
  });

  it.each([
    [{ is_active: 1, is_beta: 'yes', plan: { id: 7 }, can_auto_apply: 1, has_velkor_access: 'true' }, { subscriptionStatus: 'active', isBeta: false, plan: { id: 7 }, canAutoApply: false, hasVelkorAccess: false }],
    [{ is_active: false, is_beta: true, can_auto_apply: true, has_velkor_access: true }, { subscriptionStatus: 'inactive', isBeta: true, canAutoApply: true, hasVelkorAccess: true }],
    [{ price_unknown: true, monthly_offer: { price_usd: 29 } }, { subscriptionStatus: 'inactive', velkorPrice: null, alertsPrice: null }],
  ])('reads %j', async (answer, fields) => {
    await standIn.fault({ path: '/api/users/me/subscription', status: 200, body: JSON.stringify(answer) });
    const store = makeStore();
    await store.checkSubscription();
    expect(store.getState()).toMatchObject(fields);
  });

  it('reports the tier only when it changes', async () => {
    const store = makeStore();
    await store.checkSubscription();
    await store.checkSubscription();
    await standIn.control('/settings', { subscription: { preset: 'free' } });
    await store.checkSubscription();
    await store.clearSession();
    expect(vi.mocked(setUserProperties).mock.calls.map(([properties]) => properties.user_tier)).toEqual([
      'paid',
      'unknown',
      'paid',
      'unknown',
      'free',
      'unknown',
    ]);
  });
});

describe('tier', () => {
  it.each([
    ['checking', true, 'unknown'],
    ['active', false, 'paid'],
    ['inactive', true, 'paid'],
    ['error', true, 'paid'],
    ['inactive', false, 'free'],
    ['error', false, 'free'],
  ] as const)('%s with beta %s is %s', (subscriptionStatus, isBeta, tier) => {
    expect(tierFromState({ ...makeStore().getState(), subscriptionStatus, isBeta })).toBe(tier);
  });
});

describe('sign-out', () => {
  it("deletes the session, keeps the device's keys and forgets the last user's plan", async () => {
    seed({ ...product, email: productEmail });
    credentials.values.set(credentialKeys.deviceId, 'win-abc123');
    credentials.values.set(credentialKeys.authProvider, 'native');
    credentials.values.set(credentialKeys.codeVerifier, 'verifier');
    const disconnect = vi.spyOn(notificationSocket, 'disconnect');
    const store = makeStore();
    await store.start();
    expect(store.getState().plan).toBe('velkor');

    await store.clearSession();
    expect(disconnect).toHaveBeenCalledOnce();
    expect(resetAnalytics).toHaveBeenCalledOnce();
    expect([...credentials.values.keys()].sort()).toEqual([credentialKeys.authProvider, credentialKeys.codeVerifier, credentialKeys.deviceId]);
    expect(store.getState()).toEqual({
      isAuthenticated: false,
      isLoading: false,
      userEmail: null,
      idToken: null,
      error: null,
      subscriptionStatus: 'checking',
      isBeta: false,
    });
  });

  it('stays signed in when a deletion fails, rejects with its text, and opens the socket again', async () => {
    seed({ ...product, email: productEmail });
    const text = 'Failed to delete credential file: Permission denied (os error 13)';
    credentials.fail('delete', credentialKeys.refreshToken, text);
    const disconnect = vi.spyOn(notificationSocket, 'disconnect');
    const connect = vi.spyOn(notificationSocket, 'connect').mockResolvedValue();
    const store = makeStore();
    await store.start();
    const before = store.getState();

    await expect(store.clearSession()).rejects.toBe(text);
    expect(disconnect).toHaveBeenCalledOnce();
    expect(connect).toHaveBeenCalledOnce();
    expect(store.getState()).toBe(before);
    expect(credentials.values.get(credentialKeys.refreshToken)).toBe(product.refreshToken);
  });

  it('ends the sign-out although a state listener throws, and the later listeners hear of it', async () => {
    seed({ ...product, email: productEmail });
    const store = makeStore();
    await store.start();
    store.subscribe((state) => {
      if (!state.isAuthenticated) throw new Error('a broken screen');
    });
    const heard: boolean[] = [];
    store.subscribe((state) => heard.push(state.isAuthenticated));

    await store.clearSession();
    expect(heard).toEqual([true, false]);
    expect(store.getState().isAuthenticated).toBe(false);
  });

  // An answer held by the stand-in until after sign-out: nothing it carries
  // may be stored, set or reconnected.
  it.each([
    ['a refresh', '/api/auth/native/token', (store: AuthStore) => store.refreshSession()],
    ['a subscription check', '/api/users/me/subscription', (store: AuthStore) => store.checkSubscription()],
  ])('drops %s that ends after sign-out', async (_case, path, operation) => {
    seed({ ...product, idToken: productTokenExpiringIn(3_600), email: productEmail });
    const store = makeStore();
    await store.start();
    const reconnect = vi.spyOn(notificationSocket, 'reconnect');
    await standIn.fault({ path, hold: true });
    const running = failure(operation(store));
    await until(async () => (await standIn.requests('api', path)).length > 0, `the held ${path}`);
    await store.clearSession();
    const signedOut = store.getState();
    vi.mocked(setUserProperties).mockClear();

    await standIn.releaseHeld();
    await running;
    expect([...credentials.values.keys()]).not.toContain(credentialKeys.idToken);
    expect([...credentials.values.keys()]).not.toContain(credentialKeys.refreshToken);
    expect(store.getState()).toBe(signedOut);
    expect(setUserProperties).not.toHaveBeenCalled();
    expect(reconnect).not.toHaveBeenCalled();
  });
});

describe('completing a sign-in', () => {
  it('stores the tokens, signs in, identifies, schedules, checks, registers the device and turns on start at login', async () => {
    useFakeClock();
    const store = makeStore();
    await store.completeSignIn({ ...product, email: productEmail }, { authMethod: 'quick', enableAutostart: true });

    expect(Object.fromEntries(credentials.values)).toMatchObject({
      [credentialKeys.idToken]: product.idToken,
      [credentialKeys.accessToken]: product.accessToken,
      [credentialKeys.refreshToken]: product.refreshToken,
      [credentialKeys.userEmail]: productEmail,
    });
    expect(store.getState()).toMatchObject({ isAuthenticated: true, idToken: product.idToken, userEmail: productEmail, subscriptionStatus: 'active' });
    expect(identifyUser).toHaveBeenCalledExactlyOnceWith(claimsOf(product.idToken).sub, productEmail, { auth_method: 'quick' });
    const [registration] = await standIn.records<Record<string, unknown>>('device_tokens');
    expect(registration).toMatchObject({ email: productEmail, device_type: 'windows', device_name: 'Windows Desktop' });
    expect(registration.token).toMatch(/^windows-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect(credentials.values.get(credentialKeys.deviceId)).toBe(registration.token);
    expect(native.callsOf('enable_autostart')).toHaveLength(1);
    // and the proactive refresh is armed for 300 s before the expiry
    await vi.advanceTimersByTimeAsync((claimsOf(product.idToken).exp! - 300) * 1_000 - Date.now() - 1_000);
    expect(exchanges()).toBe(0);
    await vi.advanceTimersByTimeAsync(1_000);
    await until(() => exchanges() === 1, 'the proactive refresh');
  });

  it('without an e-mail or refresh token stores neither, identifies nobody and leaves start at login to the caller', async () => {
    const store = makeStore();
    await store.completeSignIn({ idToken: product.idToken, accessToken: product.accessToken }, { authMethod: 'google', enableAutostart: false });
    expect([...credentials.values.keys()]).not.toContain(credentialKeys.userEmail);
    expect([...credentials.values.keys()]).not.toContain(credentialKeys.refreshToken);
    expect(store.getState()).toMatchObject({ isAuthenticated: true, userEmail: null });
    expect(identifyUser).not.toHaveBeenCalled();
    expect(native.callsOf('enable_autostart')).toEqual([]);
  });

  it('leaves the error of an earlier refused try as it was', async () => {
    const store = makeStore();
    await failure(
      store.cognitoRequest('InitiateAuth', {
        AuthFlow: 'USER_PASSWORD_AUTH',
        ClientId: cognitoConfig.clientId,
        AuthParameters: { USERNAME: poolEmail, PASSWORD: 'Aa1!wrong-password' },
      }),
    );
    expect(store.getState().error).toBe('Incorrect username or password.');
    await store.completeSignIn({ ...pool, email: poolEmail }, { authMethod: 'email', enableAutostart: false });
    expect(store.getState()).toMatchObject({ isAuthenticated: true, error: 'Incorrect username or password.' });
  });

  it('fails at a refused credential write and goes no further', async () => {
    credentials.fail('save', credentialKeys.accessToken, 'Failed to write credential file: No space left on device (os error 28)');
    const store = makeStore();
    await expect(store.completeSignIn({ ...product, email: productEmail }, { enableAutostart: true })).rejects.toBe(
      'Failed to write credential file: No space left on device (os error 28)',
    );
    expect(store.getState().isAuthenticated).toBe(false);
    expect(subscriptionChecks()).toBe(0);
    expect(native.callsOf('enable_autostart')).toEqual([]);
  });

  it('never fails for the device registration or start at login', async () => {
    credentials.values.set(credentialKeys.deviceId, 'win-abc123');
    await standIn.fault({ path: '/api/devices/tokens', status: 500 });
    native.refuse('enable_autostart', 'Failed to set registry value: Access is denied. (os error 5)');
    const store = makeStore();
    await store.completeSignIn({ ...product, email: productEmail }, { enableAutostart: true });
    expect(sent('/api/devices/tokens')).toBe(1);
    expect(native.callsOf('enable_autostart')).toHaveLength(1);
    expect(credentials.values.get(credentialKeys.deviceId)).toBe('win-abc123');
    expect(store.getState().isAuthenticated).toBe(true);
  });
});

describe('decodeJWT', () => {
  const part = (text: string) => Buffer.from(text).toString('base64url');
  it.each([
    ['claims', `h.${part('{"sub":"u1","exp":5}')}.s`, { sub: 'u1', exp: 5 }],
    ['UTF-8 and base64url characters', `h.${part('{"email":"zoë@example.test","n":"?>?"}')}.s`, { email: 'zoë@example.test', n: '?>?' }],
    ['two parts', `h.${part('{"sub":"u1"}')}`, null],
    ['four parts', `h.${part('{"sub":"u1"}')}.s.x`, null],
    ['a payload that is not Base64', 'h.%%%.s', null],
    ['a payload that is not JSON', `h.${part('not json')}.s`, null],
    ['a payload that is not UTF-8', `h.${Buffer.from([0xff, 0xfe]).toString('base64url')}.s`, null],
    ['a payload that is a list', `h.${part('[1]')}.s`, null],
  ])('%s', (_, token, claims) => {
    expect(decodeJWT(token)).toEqual(claims);
  });
});

describe('the one store', () => {
  it('is made and started once, and serves the API client its token', async () => {
    seed({ ...product, email: productEmail });
    vi.resetModules();
    const { AuthStore: FreshStore } = await import('./auth-store');
    const { api: freshApi } = await import('../services/api');
    const routes = vi.fn(noRoutes);
    const store = FreshStore.getInstance(routes);
    expect(FreshStore.getInstance()).toBe(store);
    expect(routes).toHaveBeenCalledOnce();
    await until(() => !store.getState().isLoading, 'the start-up check');
    expect(store.getState().isAuthenticated).toBe(true);
    await freshApi.users.getCurrentUser();
    const request = (await standIn.requests('api')).find((entry) => entry.path === '/api/users/me');
    expect(request?.headers.authorization).toBe(`Bearer ${product.idToken}`);
    await until(() => store.getState().subscriptionStatus !== 'checking', 'the subscription check');
    await store.clearSession();
  });
});

describe('state and the hook', () => {
  it('replaces the state object on every change and calls listeners in order', () => {
    const store = makeStore();
    const first = store.getState();
    const calls: string[] = [];
    store.subscribe(() => calls.push('a'));
    const unsubscribe = store.subscribe(() => calls.push('b'));
    store.setState({ error: 'x' });
    unsubscribe();
    store.clearError();
    expect(first).toMatchObject({ error: null, isLoading: true });
    expect(store.getState()).not.toBe(first);
    expect(calls).toEqual(['a', 'b', 'a', 'b', 'a']);
  });

  it('useAuth follows the state, keeps its operations and lets go when removed', () => {
    const store = makeStore();
    const unsubscribed = vi.fn();
    const subscribe = store.subscribe.bind(store);
    vi.spyOn(store, 'subscribe').mockImplementation((listener) => {
      const off = subscribe(listener);
      return () => {
        unsubscribed();
        off();
      };
    });
    const { result, rerender, unmount } = renderHook(() => useAuthOf(store));
    const { signOut, clearError } = result.current;
    expect(result.current.isLoading).toBe(true);
    act(() => store.setState({ isLoading: false, error: 'Code expired.' }));
    rerender();
    expect(result.current).toMatchObject({ isLoading: false, error: 'Code expired.' });
    expect(result.current.signOut).toBe(signOut);
    act(() => result.current.clearError());
    expect(result.current.clearError).toBe(clearError);
    expect(store.getState().error).toBeNull();
    expect(store.subscribe).toHaveBeenCalledOnce();
    unmount();
    expect(unsubscribed).toHaveBeenCalledOnce();
  });
});
