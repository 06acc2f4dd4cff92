// E-mail code sign-in against the stand-in's product service and user pool,
// through the real auth store; the password tries' timing and the code
// bookkeeping with the store's steps recorded and fake timers.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { credentialKeys } from '../config';
import { identifyUser } from '../services/analytics';
import { setAuthProvider, type AuthProvider } from '../services/auth-provider';
import { StandIn } from '../testing/stand-in';
import { CognitoError, type CognitoErrorType } from './cognito';
import {
  confirmedNeedsResetText,
  EmailSignIn,
  generatePassword,
  invalidOtpText,
  noAccountText,
  sendCodeFailedText,
  verificationFailedText,
} from './email-sign-in';
import { recordingSteps, storeOver, type StoreOverStandIn } from './testing/sign-in-fixture';

vi.mock('../services/analytics', async (original) => ({ ...(await original()), identifyUser: vi.fn(), trackEvent: vi.fn() }));

let standIn: StandIn;
let f: StoreOverStandIn;

beforeAll(async () => {
  standIn = await StandIn.start();
}, 30_000);
afterAll(() => standIn.stop());
afterEach(() => f?.native.uninstall());

const failure = (pending: Promise<unknown>) => pending.then(() => null, (error: unknown) => error);
const lastCode = async (email: string, purpose: 'otp' | 'signup' | 'reset') =>
  (await standIn.control<{ code: string }>(`/codes/last?email=${encodeURIComponent(email)}&purpose=${purpose}`)).code;
const idpActions = async () => (await standIn.requests('idp')).map((request) => request.headers['x-amz-target'].split('.')[1]);
const idpBodies = async (action: string) =>
  (await standIn.requests('idp'))
    .filter((request) => request.headers['x-amz-target'].endsWith(`.${action}`))
    .map((request) => JSON.parse(request.body) as Record<string, unknown>);

async function freshPage(provider: AuthProvider): Promise<StoreOverStandIn> {
  f?.native.uninstall();
  setAuthProvider(provider);
  f = storeOver(standIn);
  return f;
}

beforeEach(async () => {
  vi.mocked(identifyUser).mockClear();
  await standIn.control('/faults', undefined, 'DELETE');
  await standIn.control('/settings', { quick_auth: false });
  await standIn.forgetRecords();
});

describe('quick sign-in', () => {
  it('signs in with the service\'s tokens under the provider\'s route', async () => {
    await standIn.control('/settings', { quick_auth: true });
    for (const provider of ['workos', 'cognito'] as const) {
      const { routes, store, credentials } = await freshPage(provider);
      expect(await routes.email.tryQuickAuth(`  Quick.${provider}@Example.TEST `)).toBe(true);
      const email = `quick.${provider}@example.test`;
      const idToken = credentials.values.get(credentialKeys.idToken)!;
      expect(store.getState()).toMatchObject({ isAuthenticated: true, userEmail: email, idToken });
      expect(credentials.values.get(credentialKeys.userEmail)).toBe(email);
      // The product's token for "workos", the pool's id token for "cognito".
      expect(store.decodeJWT(idToken)?.iss).toContain(provider === 'workos' ? '/api/auth/native' : 'LocalPool');
      expect(credentials.values.get(credentialKeys.refreshToken)).toBeTruthy();
      expect(identifyUser).toHaveBeenLastCalledWith(expect.any(String), email, { auth_method: 'quick' });
      expect(f.native.callsOf('enable_autostart')).toHaveLength(1);
    }
    const paths = (await standIn.requests('api')).map((request) => request.path).filter((path) => path.includes('quick-auth'));
    expect(paths).toEqual(['/api/auth/workos/quick-auth', '/api/auth/quick-auth']);
  });

  it.each([
    ['the service asks for a code', 'workos', async () => {}],
    ['the answer is 201, not 200', 'workos', () => standIn.control('/settings', { quick_auth: true }).then(() =>
        standIn.fault({ path: '/api/auth/workos/quick-auth', status: 201, body: '{"access_token":"a.b.c","refresh_token":"r"}' }))],
    ['the answer is not JSON', 'cognito', () => standIn.fault({ path: '/api/auth/quick-auth', status: 200, body: 'welcome' })],
    ['the cognito answer lacks its id token', 'cognito', () => standIn.fault({ path: '/api/auth/quick-auth', status: 200, body: '{"access_token":"a.b.c"}' })],
  ] as const)('returns false and stays signed out when %s', async (_case, provider, arrange) => {
    await arrange();
    const { routes, store, credentials } = await freshPage(provider);
    expect(await routes.email.tryQuickAuth('quick@example.test')).toBe(false);
    expect(store.getState().isAuthenticated).toBe(false);
    expect(credentials.values.size).toBe(0);
  });

  it('sends nothing for "native"', async () => {
    const { routes } = await freshPage('native');
    expect(await routes.email.tryQuickAuth('quick@example.test')).toBe(false);
    expect(f.native.callsOf('plugin:http|fetch')).toHaveLength(0);
  });
});

describe('one-time code ("native" and "workos")', () => {
  it.each(['native', 'workos'] as const)('signs in with the mailed code under %s', async (provider) => {
    const { routes, store, credentials } = await freshPage(provider);
    const email = `otp.${provider}@example.test`;
    await routes.email.sendCode(` OTP.${provider}@example.test`);
    await routes.email.verifyCode(email, ` ${await lastCode(email, 'otp')}\n`);

    const accessToken = credentials.values.get(credentialKeys.accessToken)!;
    expect(credentials.values.get(credentialKeys.idToken)).toBe(accessToken);
    expect(store.getState()).toMatchObject({ isAuthenticated: true, userEmail: email, idToken: accessToken, subscriptionStatus: 'active' });
    expect(identifyUser).toHaveBeenCalledWith(expect.any(String), email, {});
    expect(f.native.callsOf('enable_autostart')).toHaveLength(1);
    const base = provider === 'workos' ? '/api/auth/workos' : '/api/auth/native';
    expect((await standIn.requests('api', `${base}/otp/send`)).map((request) => JSON.parse(request.body))).toEqual([{ email }]);
  });

  it.each([
    ['a wrong code', async (email: string) => void (await f.routes.email.sendCode(email)), '000000', 'AUTHENTICATION_FAILED', invalidOtpText],
    ['an address no code was sent to', async () => {}, '123456', 'USER_NOT_FOUND', noAccountText],
    ['a failing check', () => standIn.fault({ path: '/api/auth/workos/otp/verify', status: 500 }), '123456', 'AUTHENTICATION_FAILED', verificationFailedText],
    ['an answer without a token', () => standIn.fault({ path: '/api/auth/workos/otp/verify', status: 200, body: '{}' }), '123456', 'AUTHENTICATION_FAILED', 'AUTHENTICATION_FAILED'],
  ] as const)('refuses %s with its text', async (_case, arrange, code, type, message) => {
    const { routes, store } = await freshPage('workos');
    const email = `refused.${type.toLowerCase()}.${code}@example.test`;
    await arrange(email);
    const error = await failure(routes.email.verifyCode(email, code));
    expect(error).toBeInstanceOf(CognitoError);
    expect(error).toMatchObject({ type, message });
    expect(store.getState().isAuthenticated).toBe(false);
    expect(routes.email.verifyInFlight).toBe(false);
  });

  it('fails sending with its text when the service refuses', async () => {
    const { routes } = await freshPage('native');
    await standIn.fault({ path: '/api/auth/native/otp/send', status: 503 });
    expect(await failure(routes.email.sendCode('down@example.test'))).toMatchObject({ type: 'REQUEST_FAILED', message: sendCodeFailedText });
  });

  it('makes one request for two checks at once; the second resolves at once', async () => {
    const { routes, store } = await freshPage('native');
    const email = 'twice@example.test';
    await routes.email.sendCode(email);
    const code = await lastCode(email, 'otp');
    const order: string[] = [];
    const first = routes.email.verifyCode(email, code).then(() => order.push('first'));
    const second = routes.email.verifyCode(email, code).then(() => order.push('second'));
    await Promise.all([first, second]);
    expect(order).toEqual(['second', 'first']);
    expect(await standIn.requests('api', '/api/auth/native/otp/verify')).toHaveLength(1);
    expect(store.getState().isAuthenticated).toBe(true);
  });
});

describe('identity-provider code ("cognito")', () => {
  it('signs a new address up and confirms it with the code, blanks removed', async () => {
    const { routes, store } = await freshPage('cognito');
    const email = 'pool.new@example.test';
    await routes.email.sendCode(email);
    expect(routes.email.isNewUser).toBe(true);
    const code = await lastCode(email, 'signup');
    await routes.email.verifyCode(email, `${code.slice(0, 3)} ${code.slice(3)}`);

    expect(await idpActions()).toEqual(['ForgotPassword', 'SignUp', 'ConfirmSignUp', 'InitiateAuth']);
    expect((await idpBodies('ConfirmSignUp'))[0].ConfirmationCode).toBe(code);
    expect(store.getState()).toMatchObject({ isAuthenticated: true, userEmail: email });
    expect(identifyUser).toHaveBeenCalledWith(expect.any(String), email, { auth_method: 'email' });
    expect(f.native.callsOf('enable_autostart')).toHaveLength(1);
  });

  it('sets a fresh password on an existing account at every sign-in; a wrong code first changes nothing', async () => {
    const email = 'pool.existing@example.test';
    await standIn.signIn(email);
    const passwords: unknown[] = [];
    for (let round = 0; round < 2; round += 1) {
      const { routes, store } = await freshPage('cognito');
      await routes.email.sendCode(email);
      expect(routes.email.isNewUser).toBe(false);
      const code = await lastCode(email, 'reset');
      const wrong = await failure(routes.email.verifyCode(email, code === '000000' ? '111111' : '000000'));
      expect(wrong).toMatchObject({ type: 'CODE_INVALID', message: 'Invalid verification code provided, please try again.' });
      expect(routes.email.consumedCode).toBeNull();
      await routes.email.verifyCode(email, code);
      expect(store.getState().isAuthenticated).toBe(true);
      expect(routes.email.consumedCode).toBe(code);
      const [confirmation] = (await idpBodies('ConfirmForgotPassword')).slice(-1);
      passwords.push(confirmation.Password);
    }
    expect(passwords[0]).not.toBe(passwords[1]);
    expect(passwords.every((password) => typeof password === 'string' && password.length === 24)).toBe(true);
  });

  it('resends the code of the attempt: confirmation for a new account, a new reset for an existing one', async () => {
    const { routes } = await freshPage('cognito');
    await routes.email.sendCode('resend.new@example.test');
    await routes.email.resendCode('resend.new@example.test');
    await standIn.signIn('resend.old@example.test');
    await routes.email.sendCode('resend.old@example.test');
    await routes.email.resendCode('resend.old@example.test');
    expect(await idpActions()).toEqual(['ForgotPassword', 'SignUp', 'ResendConfirmationCode', 'ForgotPassword', 'ForgotPassword']);
  });

  it('keeps the first sign-up password when an unconfirmed address asks for a code again on the same page', async () => {
    const { routes, store } = await freshPage('cognito');
    const email = 'pool.again@example.test';
    await routes.email.sendCode(email);
    await routes.email.sendCode(email);
    await routes.email.verifyCode(email, await lastCode(email, 'signup'));
    expect(await idpActions()).toEqual(['ForgotPassword', 'SignUp', 'ForgotPassword', 'ResendConfirmationCode', 'ConfirmSignUp', 'InitiateAuth']);
    expect(store.getState().isAuthenticated).toBe(true);
  });

  it('finishes through a reset when the sign-up password was lost with an earlier page', async () => {
    const email = 'pool.restarted@example.test';
    await (await freshPage('cognito')).routes.email.sendCode(email);

    const { routes, store } = await freshPage('cognito');
    await routes.email.sendCode(email);
    const confirmed = await failure(routes.email.verifyCode(email, await lastCode(email, 'signup')));
    expect(confirmed).toMatchObject({ message: confirmedNeedsResetText });
    expect(store.getState().isAuthenticated).toBe(false);

    await routes.email.verifyCode(email, await lastCode(email, 'reset'));
    expect(store.getState()).toMatchObject({ isAuthenticated: true, userEmail: email });
    expect((await idpActions()).slice(-5)).toEqual(['ResendConfirmationCode', 'ConfirmSignUp', 'ForgotPassword', 'ConfirmForgotPassword', 'InitiateAuth']);
  });
});

describe('password tries and the consumed code', () => {
  const notAuthorized = () => new CognitoError('NOT_AUTHORIZED', 'Incorrect username or password.');
  const signedIn = { AuthenticationResult: { IdToken: 'id.token.x', AccessToken: 'access.token.x', RefreshToken: 'r' } };

  beforeEach(() => {
    setAuthProvider('cognito');
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  // The pool confirms "good" only and refuses the password `refusals` times.
  function poolSteps(refusals: number, refusal: () => Error = notAuthorized) {
    const steps = recordingSteps();
    const tries: number[] = [];
    const start = Date.now();
    steps.cognitoRequest.mockImplementation(async (action, request) => {
      if (action === 'InitiateAuth') {
        tries.push(Date.now() - start);
        if (tries.length <= refusals) throw refusal();
        return signedIn;
      }
      if (action.startsWith('Confirm') && request.ConfirmationCode !== 'good') throw new CognitoError('CODE_INVALID', 'Invalid verification code provided, please try again.');
      return {};
    });
    const route = new EmailSignIn(steps);
    return { steps, tries, route, actions: () => steps.cognitoRequest.mock.calls.map(([action]) => action) };
  }

  async function settle(pending: Promise<unknown>): Promise<unknown> {
    const outcome = failure(pending);
    await vi.runAllTimersAsync();
    return outcome;
  }

  it('tries at 0, +500 and +1,200 ms and raises the third refusal', async () => {
    const { route, tries, steps } = poolSteps(3);
    await route.sendCode('tries@example.test');
    const error = await settle(route.verifyCode('tries@example.test', 'good'));
    expect(tries).toEqual([0, 500, 1_700]);
    expect(error).toMatchObject({ type: 'NOT_AUTHORIZED' });
    expect(steps.completeSignIn).not.toHaveBeenCalled();
  });

  it.each([
    ['succeeds on the third try', 2, notAuthorized, [0, 500, 1_700], null],
    ['stops at once on another failure', 3, () => new CognitoError('REQUEST_FAILED', 'Too many requests'), [0], 'REQUEST_FAILED'],
  ] as const)('%s', async (_case, refusals, refusal, expectedTries, failedType: CognitoErrorType | null) => {
    const { route, tries, steps } = poolSteps(refusals, refusal);
    await route.sendCode('tries@example.test');
    const error = await settle(route.verifyCode('tries@example.test', 'good'));
    expect(tries).toEqual(expectedTries);
    expect(error === null ? null : (error as CognitoError).type).toBe(failedType);
    expect(steps.completeSignIn).toHaveBeenCalledTimes(failedType === null ? 1 : 0);
  });

  it('keeps the consumed code through a wrong one; the consumed code then only signs in', async () => {
    const { route, steps, actions } = poolSteps(3);
    await route.sendCode('consumed@example.test');
    await settle(route.verifyCode('consumed@example.test', 'good'));
    expect(route.consumedCode).toBe('good');

    expect(await settle(route.verifyCode('consumed@example.test', 'bad'))).toMatchObject({ type: 'CODE_INVALID' });
    expect(route.consumedCode).toBe('good');

    steps.cognitoRequest.mockClear();
    expect(await settle(route.verifyCode('consumed@example.test', ' go od '))).toBeNull();
    expect(actions()).toEqual(['InitiateAuth']);
    expect(steps.completeSignIn).toHaveBeenCalledWith(
      { idToken: 'id.token.x', accessToken: 'access.token.x', refreshToken: 'r', email: 'consumed@example.test' },
      { authMethod: 'email', enableAutostart: false },
    );
    expect(steps.enableAutostart).toHaveBeenCalledTimes(1);
  });

  it('forgets the consumed code when a code is sent again', async () => {
    const { route } = poolSteps(3);
    await route.sendCode('resent@example.test');
    await settle(route.verifyCode('resent@example.test', 'good'));
    await route.resendCode('resent@example.test');
    expect(route.consumedCode).toBeNull();
  });
});

describe('temporary password', () => {
  it('is 20 characters drawn from the 70 and a tail the pool\'s policy accepts', () => {
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*';
    const seen = new Set<string>();
    const tails = new Set<string>();
    for (let i = 0; i < 500; i += 1) {
      const password = generatePassword();
      expect(password).toHaveLength(24);
      for (const char of password.slice(0, 20)) seen.add(char);
      tails.add(password.slice(20));
    }
    expect([...seen].sort().join('')).toBe([...alphabet].sort().join(''));
    const [tail] = tails;
    expect(tails.size).toBe(1);
    expect(tail).toMatch(/^(?=.*[A-Z])(?=.*[a-z])(?=.*[0-9])(?=.*[!@#$%^&*]).{4}$/);
  });
});
