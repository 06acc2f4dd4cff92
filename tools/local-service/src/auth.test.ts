import { createHash, randomBytes } from 'node:crypto';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { signJwt, verifyJwt } from './jwt.ts';
import { call, claims, control, signIn, startFixture, type Fixture } from './testing.ts';

let f: Fixture;
beforeAll(async () => {
  f = await startFixture();
});
afterAll(() => f.close());
beforeEach(async () => {
  await control(f.service, '/settings', { quick_auth: false, hosted_sign_in: { mode: 'auto', email: null, include_email: true }, auth_provider: 'workos' });
});

const api = () => f.service.ready.api;
const lastCode = async (email: string, purpose: string) => (await call(`${f.service.ready.control}/codes/last?email=${email}&purpose=${purpose}`)).body.code as string;

describe('tokens', () => {
  const key = randomBytes(32);
  const base = { sub: 'u1', iss: 'x', iat: 1000, exp: 2000 };

  it('accepts its own unexpired token and refuses expired, foreign, tampered and malformed ones', () => {
    const token = signJwt(base, key);
    expect(verifyJwt(token, key, 1999)).toEqual({ ok: true, claims: base });
    expect(verifyJwt(token, key, 2000)).toEqual({ ok: false, reason: 'expired' });
    expect(verifyJwt(token, randomBytes(32), 1500)).toEqual({ ok: false, reason: 'bad_signature' });
    const [h, , s] = token.split('.');
    const forged = `${h}.${Buffer.from(JSON.stringify({ ...base, sub: 'u2' })).toString('base64url')}.${s}`;
    expect(verifyJwt(forged, key, 1500)).toEqual({ ok: false, reason: 'bad_signature' });
    expect(verifyJwt('a.b', key, 1500)).toEqual({ ok: false, reason: 'malformed' });
    const none = `${Buffer.from('{"alg":"none"}').toString('base64url')}.${token.split('.')[1]}.`;
    expect(verifyJwt(none, key, 1500).ok).toBe(false);
  });
});

describe('one-time code sign-in', () => {
  it.each(['/api/auth/workos', '/api/auth/native'])('%s: sends a code, refuses wrong ones and signs in with the right one once', async (base) => {
    const email = `otp${base.length}@example.test`;
    expect((await call(`${api()}${base}/otp/send`, { json: { email: `  ${email.toUpperCase()} ` } })).status).toBe(200);
    const code = await lastCode(email, 'otp');
    expect(code).toMatch(/^\d{6}$/);
    expect(f.logs.some((l) => l.includes(email) && l.includes(code))).toBe(true);

    const wrong = code === '000000' ? '111111' : '000000';
    expect((await call(`${api()}${base}/otp/verify`, { json: { email, code: wrong } })).status).toBe(401);
    expect((await call(`${api()}${base}/otp/verify`, { json: { email: 'nobody@example.test', code } })).status).toBe(404);

    const ok = await call(`${api()}${base}/otp/verify`, { json: { email, code: ` ${code} ` } });
    expect(ok.status).toBe(200);
    const c = claims(ok.body.access_token);
    expect(c).toMatchObject({ email, iss: `${api()}/api/auth/native` });
    expect(c.exp).toBe((c.iat as number) + 3600);
    expect(typeof ok.body.refresh_token).toBe('string');
    expect((await call(`${api()}/api/users/me`, { token: ok.body.access_token })).body.email).toBe(email);

    expect((await call(`${api()}${base}/otp/verify`, { json: { email, code } })).status).toBe(401);
  });

  it('refuses a body without an address', async () => {
    const answer = await call(`${api()}/api/auth/workos/otp/send`, { json: { mail: 'x' } });
    expect(answer.status).toBe(400);
  });
});

describe('quick sign-in', () => {
  it('asks for a code until quick sign-in is switched on', async () => {
    const answer = await call(`${api()}/api/auth/workos/quick-auth`, { json: { email: 'quick@example.test' } });
    expect(answer.body).toEqual({ requires_otp: true });
  });

  it('answers product tokens on the WorkOS route and identity-provider tokens on the other', async () => {
    await control(f.service, '/settings', { quick_auth: true });
    const workos = await call(`${api()}/api/auth/workos/quick-auth`, { json: { email: 'quick@example.test' } });
    expect(workos.body.requires_otp).toBe(false);
    expect(workos.body.id_token).toBeUndefined();
    expect(claims(workos.body.access_token).iss).toContain('/native');

    const cognito = await call(`${api()}/api/auth/quick-auth`, { json: { email: 'quick@example.test' } });
    const id = claims(cognito.body.id_token);
    expect(id.iss).not.toContain('/native');
    expect(id.email).toBe('quick@example.test');
    expect(id.sub).toBe(claims(workos.body.access_token).sub);
    expect(cognito.body.access_token).toBeTruthy();
    expect(cognito.body.refresh_token).toBeTruthy();
  });
});

describe('native refresh', () => {
  it('gives a new token for a live refresh token only', async () => {
    const session = await signIn(f.service, 'refresh@example.test');
    const fresh = await call(`${api()}/api/auth/native/token`, { json: { refresh_token: session.refresh_token } });
    expect(fresh.status).toBe(200);
    expect(fresh.body.access_token).not.toBe(session.access_token);
    expect(claims(fresh.body.access_token).sub).toBe(claims(session.access_token).sub);

    expect((await call(`${api()}/api/auth/native/token`, { json: { refresh_token: 'made-up' } })).status).toBe(401);
    await control(f.service, '/settings', { quick_auth: true });
    const cognito = await call(`${api()}/api/auth/quick-auth`, { json: { email: 'refresh@example.test' } });
    expect((await call(`${api()}/api/auth/native/token`, { json: { refresh_token: cognito.body.refresh_token } })).status).toBe(401);

    expect((await control(f.service, '/sessions/revoke', { email: 'refresh@example.test' })).body.revoked).toBeGreaterThan(0);
    expect((await call(`${api()}/api/auth/native/token`, { json: { refresh_token: session.refresh_token } })).status).toBe(401);
  });

  it('issues tokens with the lifetime set for tests', async () => {
    await control(f.service, '/settings', { token_lifetime_s: 310 });
    const c = claims((await signIn(f.service, 'short@example.test')).access_token);
    expect((c.exp as number) - (c.iat as number)).toBe(310);
    await control(f.service, '/settings', { token_lifetime_s: 3600 });
  });
});

describe('identity-provider actions', () => {
  const idp = (action: string, body: Record<string, unknown>, clientId: string = f.service.ready.client_id) =>
    call(`${f.service.ready.idp}/`, {
      json: { ClientId: clientId, ...body },
      headers: { 'Content-Type': 'application/x-amz-json-1.1', 'X-Amz-Target': `AWSCognitoIdentityProviderService.${action}` },
    });
  const password = 'Temp0rary!Passw0rdAa1!';

  it('walks a new account through sign-up, confirmation and password sign-in with the error types on the way', async () => {
    const email = 'new.user@example.test';
    expect((await idp('ForgotPassword', { Username: email })).body.__type).toBe('UserNotFoundException');
    expect((await idp('SignUp', { Username: email, Password: 'short', UserAttributes: [{ Name: 'email', Value: email }] })).body.__type).toBe('InvalidPasswordException');

    const signUp = await idp('SignUp', { Username: email, Password: password, UserAttributes: [{ Name: 'email', Value: email }] });
    expect(signUp.status).toBe(200);
    expect(signUp.body.UserConfirmed).toBe(false);
    expect((await idp('SignUp', { Username: email, Password: password })).body.__type).toBe('UsernameExistsException');
    expect((await idp('ForgotPassword', { Username: email })).body.__type).toBe('UserNotConfirmedException');
    const login = { AuthFlow: 'USER_PASSWORD_AUTH', AuthParameters: { USERNAME: email, PASSWORD: password } };
    expect((await idp('InitiateAuth', login)).body.__type).toBe('UserNotConfirmedException');

    const first = await lastCode(email, 'signup');
    expect((await idp('ResendConfirmationCode', { Username: email })).status).toBe(200);
    const second = await lastCode(email, 'signup');
    if (first !== second) expect((await idp('ConfirmSignUp', { Username: email, ConfirmationCode: first })).body.__type).toBe('CodeMismatchException');
    expect((await idp('ConfirmSignUp', { Username: email, ConfirmationCode: second })).status).toBe(200);
    expect((await idp('ResendConfirmationCode', { Username: email })).body.__type).toBe('InvalidParameterException');

    expect((await idp('InitiateAuth', { ...login, AuthParameters: { USERNAME: email, PASSWORD: 'Wr0ng!pass' } })).body).toMatchObject({ __type: 'NotAuthorizedException' });
    const signedIn = await idp('InitiateAuth', login);
    const result = signedIn.body.AuthenticationResult;
    expect(claims(result.IdToken)).toMatchObject({ email, token_use: 'id', aud: f.service.ready.client_id });
    expect((await call(`${api()}/api/users/me`, { token: result.IdToken })).status).toBe(200);

    const refreshed = await idp('InitiateAuth', { AuthFlow: 'REFRESH_TOKEN_AUTH', AuthParameters: { REFRESH_TOKEN: result.RefreshToken } });
    expect(refreshed.body.AuthenticationResult.IdToken).toBeTruthy();
    expect(refreshed.body.AuthenticationResult.RefreshToken).toBeUndefined();
    const badRefresh = await idp('InitiateAuth', { AuthFlow: 'REFRESH_TOKEN_AUTH', AuthParameters: { REFRESH_TOKEN: 'nope' } });
    expect(badRefresh.status).toBe(400);
    expect(badRefresh.body).toEqual({ __type: 'NotAuthorizedException', message: 'Invalid Refresh Token' });
  });

  it('resets the password of an existing account, refusing wrong and expired codes', async () => {
    const email = 'existing@example.test';
    await signIn(f.service, email);
    expect((await idp('ForgotPassword', { Username: email })).status).toBe(200);
    let code = await lastCode(email, 'reset');
    const wrong = code === '000000' ? '111111' : '000000';
    expect((await idp('ConfirmForgotPassword', { Username: email, ConfirmationCode: wrong, Password: password })).body.__type).toBe('CodeMismatchException');
    await control(f.service, '/codes/expire', { email, purpose: 'reset' });
    expect((await idp('ConfirmForgotPassword', { Username: email, ConfirmationCode: code, Password: password })).body.__type).toBe('ExpiredCodeException');

    await idp('ForgotPassword', { Username: email });
    code = await lastCode(email, 'reset');
    expect((await idp('ConfirmForgotPassword', { Username: email, ConfirmationCode: code, Password: password })).status).toBe(200);
    const signedIn = await idp('InitiateAuth', { AuthFlow: 'USER_PASSWORD_AUTH', AuthParameters: { USERNAME: email, PASSWORD: password } });
    expect(signedIn.body.AuthenticationResult.AccessToken).toBeTruthy();
  });

  it('refuses a foreign client, an unknown action and a body that is not JSON', async () => {
    expect((await idp('ForgotPassword', { Username: 'a@b.test' }, 'someotherclient')).body.__type).toBe('ResourceNotFoundException');
    expect((await idp('DeleteUserPool', {})).body.__type).toBe('UnknownOperationException');
    const notJson = await fetch(`${f.service.ready.idp}/`, { method: 'POST', headers: { 'X-Amz-Target': 'AWSCognitoIdentityProviderService.SignUp' }, body: '{' });
    expect(((await notJson.json()) as { __type: string }).__type).toBe('SerializationException');
  });
});

describe('hosted sign-in pages with PKCE', () => {
  const verifier = randomBytes(48).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  const redirectUri = 'http://localhost:3000/callback';
  const authorizeUrl = (overrides: Record<string, string> = {}) => {
    const q = { client_id: f.service.ready.client_id, response_type: 'code', scope: 'openid+email+profile', redirect_uri: encodeURIComponent(redirectUri), identity_provider: 'Google', prompt: 'select_account', state: 'abc123def456g', code_challenge: challenge, code_challenge_method: 'S256', ...overrides };
    return `${f.service.ready.auth}/oauth2/authorize?${Object.entries(q).map(([k, v]) => `${k}=${v}`).join('&')}`;
  };
  const exchange = (code: string, v = verifier, redirect = redirectUri) =>
    call(`${f.service.ready.auth}/oauth2/token`, { form: { grant_type: 'authorization_code', client_id: f.service.ready.client_id, code, redirect_uri: redirect, code_verifier: v } });
  const codeOf = (location: string | null) => new URL(location!).searchParams.get('code')!;

  it('redirects to the loopback callback with the state, and trades the code once for the right verifier only', async () => {
    const answer = await call(authorizeUrl());
    expect(answer.status).toBe(302);
    const location = new URL(answer.headers.get('location')!);
    expect(`${location.origin}${location.pathname}`).toBe(redirectUri);
    expect(location.searchParams.get('state')).toBe('abc123def456g');

    const tokens = await exchange(codeOf(answer.headers.get('location')));
    expect(tokens.status).toBe(200);
    expect(claims(tokens.body.id_token)).toMatchObject({ email: 'google.user@example.test', token_use: 'id' });
    expect(tokens.body.access_token && tokens.body.refresh_token).toBeTruthy();
    expect((await exchange(codeOf(answer.headers.get('location')))).body).toEqual({ error: 'invalid_grant' });

    const other = await call(authorizeUrl());
    expect((await exchange(codeOf(other.headers.get('location')), randomBytes(48).toString('base64url'))).body).toEqual({ error: 'invalid_grant' });
    const third = await call(authorizeUrl());
    expect((await exchange(codeOf(third.headers.get('location')), verifier, 'http://localhost:3001/callback')).body).toEqual({ error: 'invalid_grant' });
  });

  it.each([
    ['an unregistered redirect address', { redirect_uri: encodeURIComponent('http://localhost:3000/other') }],
    ['an unknown client', { client_id: 'x' }],
  ])('shows an error page and redirects nowhere for %s', async (_name, overrides) => {
    const answer = await call(authorizeUrl(overrides));
    expect(answer.status).toBe(400);
    expect(answer.headers.get('location')).toBeNull();
  });

  it.each([
    ['a plain challenge', { code_challenge_method: 'plain' }, 'invalid_request'],
    ['a short challenge', { code_challenge: 'abc' }, 'invalid_request'],
    ['no state', { state: '' }, 'invalid_request'],
    ['an unknown identity provider', { identity_provider: 'Facebook' }, 'invalid_request'],
    ['a token response type', { response_type: 'token' }, 'unsupported_response_type'],
  ])('redirects with an error for %s', async (_name, overrides, error) => {
    const answer = await call(authorizeUrl(overrides));
    expect(answer.status).toBe(302);
    expect(new URL(answer.headers.get('location')!).searchParams.get('error')).toBe(error);
  });

  it('lets the form approve with a chosen address or cancel, and can leave out the e-mail claim', async () => {
    await control(f.service, '/settings', { hosted_sign_in: { mode: 'form', include_email: false } });
    const formPage = await call(authorizeUrl({ identity_provider: 'SignInWithApple' }));
    expect(formPage.status).toBe(200);
    const request = /name="request" value="([^"]+)"/.exec(formPage.text)![1]!;
    const approved = await call(`${f.service.ready.auth}/oauth2/authorize/complete`, { form: { request, decision: 'approve', email: 'Apple.Person@Example.test' } });
    const tokens = await exchange(codeOf(approved.headers.get('location')));
    expect(claims(tokens.body.id_token).email).toBeUndefined();
    expect((await call(`${f.service.ready.auth}/oauth2/authorize/complete`, { form: { request, decision: 'approve', email: 'a@b.test' } })).status).toBe(400);

    const again = await call(authorizeUrl());
    const request2 = /name="request" value="([^"]+)"/.exec(again.text)![1]!;
    const denied = await call(`${f.service.ready.auth}/oauth2/authorize/complete`, { form: { request: request2, decision: 'deny' } });
    const params = new URL(denied.headers.get('location')!).searchParams;
    expect(params.get('error')).toBe('access_denied');
    expect(params.get('state')).toBe('abc123def456g');
  });
});

describe('social sign-in through the product service', () => {
  const start = (provider: string, redirect = 'brisqueltane%3A%2F%2Fcallback') => call(`${api()}/api/auth/workos/social/start?provider=${provider}&redirect_uri=${redirect}`);

  it('ends in a link of the app scheme with the tokens in its fragment', async () => {
    await control(f.service, '/settings', { hosted_sign_in: { email: 'Social.Person@Example.test' } });
    const answer = await start('google');
    expect(answer.status).toBe(302);
    const link = answer.headers.get('location')!;
    expect(link.startsWith('brisqueltane://callback#')).toBe(true);
    const fragment = new URLSearchParams(link.slice(link.indexOf('#') + 1));
    expect(claims(fragment.get('access_token')!).email).toBe('social.person@example.test');
    expect((await call(`${api()}/api/auth/native/token`, { json: { refresh_token: fragment.get('refresh_token') } })).status).toBe(200);
  });

  it('carries an error in the fragment when the user cancels, and refuses foreign redirects and providers', async () => {
    await control(f.service, '/settings', { hosted_sign_in: { mode: 'deny' } });
    const link = (await start('apple')).headers.get('location')!;
    expect(new URLSearchParams(link.split('#')[1]).get('error')).toBe('access_denied');
    expect((await start('google', encodeURIComponent('https://evil.example/cb'))).status).toBe(400);
    expect((await start('facebook')).status).toBe(400);
  });
});

describe('auth configuration', () => {
  it('names the provider set for the run and records the device id', async () => {
    await control(f.service, '/settings', { auth_provider: 'cognito' });
    const answer = await call(`${api()}/api/auth/config?device_id=win-abc123`);
    expect(answer.body).toEqual({ auth_provider: 'cognito' });
    const records = (await control(f.service, '/records/auth_config')).body.auth_config;
    expect(records.at(-1).device_id).toBe('win-abc123');
    expect((await control(f.service, '/settings', { auth_provider: 'okta' })).status).toBe(400);
  });
});
