// Browser sign-in: the hosted pages with PKCE, state and the loopback
// redirect, and the social link of "workos", against the stand-in through the
// real auth store, with a scripted browser; the failure texts, the port
// check, the window and the pending social sign-in with the store's steps
// recorded and fake timers.
import { renderHook } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiConfig, cognitoConfig, credentialKeys } from '../config';
import { installFakeNative, type FakeNative } from '../native/testing/fake-native';
import { serveCredentials, type FakeCredentials } from '../native/testing/fake-credentials';
import { identifyUser, trackEvent } from '../services/analytics';
import { setAuthProvider, type AuthProvider } from '../services/auth-provider';
import { StandIn } from '../testing/stand-in';
import {
  BrowserSignIn,
  LOCALHOST_CALLBACK,
  callbackFailedText,
  linkOfPayload,
  missingCredentialsText,
  noCodeText,
  oauthFailedText,
  portInUseText,
  socialSignInLifetimeMs,
  stateMismatchText,
} from './browser-sign-in';
import { useOAuthCallbackListenerOf } from './oauth-callback-listener';
import { recordingSteps, storeOver, type RecordingSteps, type StoreOverStandIn } from './testing/sign-in-fixture';

vi.mock('../services/analytics', async (original) => ({ ...(await original()), identifyUser: vi.fn(), trackEvent: vi.fn() }));

// The command's side of the loopback listener: announces a port, then
// answers with whatever the test delivers.
function loopbackListener(native: FakeNative, port = 3000) {
  const listener = {
    deliver: (_url: string) => {},
    fail: (_text: string) => {},
  };
  native.answer('wait_for_oauth_callback', () => {
    native.emit('oauth-listener-ready', port);
    return new Promise<string>((resolve, reject) => {
      listener.deliver = resolve;
      listener.fail = (text) => reject(text);
    });
  });
  return listener;
}

const opened = (native: FakeNative) => native.callsOf('plugin:shell|open').map((args) => args.path as string);

describe('against the stand-in', () => {
  let standIn: StandIn;
  let f: StoreOverStandIn;

  beforeAll(async () => {
    standIn = await StandIn.start();
  }, 30_000);
  afterAll(() => standIn.stop());
  afterEach(() => f.native.uninstall());
  beforeEach(async () => {
    vi.mocked(identifyUser).mockClear();
    vi.mocked(trackEvent).mockClear();
    await standIn.control('/faults', undefined, 'DELETE');
    await standIn.control('/settings', { hosted_sign_in: { mode: 'auto', email: null, include_email: true } });
    await standIn.forgetRecords();
  });

  // The user's browser: follows the redirects from an address to where it
  // leaves the web (the loopback callback, or a link of our scheme).
  async function browse(url: string): Promise<string> {
    let at = url;
    for (let hop = 0; hop < 10; hop += 1) {
      if (at.startsWith('http://localhost:3000/') || at.startsWith('brisqueltane:')) return at;
      const response = await fetch(standIn.route(at), { redirect: 'manual' });
      const location = response.headers.get('location');
      if (location === null) throw new Error(`${at} answered ${response.status} without a redirect`);
      at = new URL(location, at).href;
    }
    throw new Error(`too many redirects from ${url}`);
  }

  // A page whose browser finishes every opened address, through `tamper`.
  function page(provider: AuthProvider, tamper: (landing: string) => string = (landing) => landing) {
    setAuthProvider(provider);
    f = storeOver(standIn);
    f.native.answer('plugin:window|show', null).answer('plugin:window|set_focus', null);
    const listener = loopbackListener(f.native);
    const links: string[] = [];
    f.native.answer('plugin:shell|open', async ({ path }) => {
      const landing = tamper(await browse(path as string));
      if (landing.startsWith('http://localhost:3000/')) listener.deliver(landing);
      else links.push(landing);
      return null;
    });
    return { ...f, links };
  }

  it.each([
    ['cognito', 'Google', 'google'],
    ['native', 'SignInWithApple', 'apple'],
  ] as const)('%s: signs in through the hosted pages with %s', async (provider, identityProvider, method) => {
    const { routes, store, credentials, native } = page(provider);
    await (identityProvider === 'Google' ? routes.browser.signInWithGoogle() : routes.browser.signInWithApple());

    const email = `${method}.user@example.test`;
    expect(store.getState()).toMatchObject({ isAuthenticated: true, userEmail: email, error: null });
    expect(store.decodeJWT(credentials.values.get(credentialKeys.idToken)!)).toMatchObject({ email, token_use: 'id' });
    expect(credentials.values.get(credentialKeys.codeVerifier)).toBeUndefined();
    expect(identifyUser).toHaveBeenCalledWith(expect.any(String), email, { auth_method: method });
    expect(native.callsOf('enable_autostart')).toHaveLength(1);
    expect(routes.browser).toMatchObject({ isOAuthInProgress: false, pendingOAuthState: null });

    const [authorize] = opened(native);
    const query = new URL(authorize).search.slice(1).split('&').map((pair) => pair.split('='));
    expect(query.map(([name]) => name)).toEqual([
      'client_id', 'response_type', 'scope', 'redirect_uri', 'identity_provider', 'prompt', 'state', 'code_challenge', 'code_challenge_method',
    ]);
    expect(Object.fromEntries(query)).toMatchObject({
      client_id: cognitoConfig.clientId,
      scope: 'openid+email+profile',
      redirect_uri: encodeURIComponent(LOCALHOST_CALLBACK),
      identity_provider: identityProvider,
      prompt: 'select_account',
      code_challenge_method: 'S256',
    });
    expect(Object.fromEntries(query).state).toMatch(/^[0-9a-z]{13}$/);
    const [exchange] = await standIn.requests('auth', '/oauth2/token');
    expect([...new URLSearchParams(exchange.body).keys()]).toEqual(['grant_type', 'client_id', 'code', 'redirect_uri', 'code_verifier']);
  });

  it('exchanges nothing for a result whose state differs from the one sent', async () => {
    const { routes, store } = page('cognito', (landing) => landing.replace(/state=[0-9a-z]+/, 'state=someoneelses12'));
    await routes.browser.signInWithGoogle();
    expect(store.getState()).toMatchObject({ isAuthenticated: false, error: stateMismatchText });
    expect(await standIn.requests('auth', '/oauth2/token')).toHaveLength(0);
  });

  it('shows the body of a refused exchange and records it once', async () => {
    const { routes, store } = page('cognito');
    await standIn.fault({ origin: 'auth', path: '/oauth2/token', status: 400, body: '{"error":"invalid_grant"}' });
    await routes.browser.signInWithApple();
    expect(store.getState()).toMatchObject({ isAuthenticated: false, error: 'Token exchange failed: {"error":"invalid_grant"}' });
    expect(vi.mocked(trackEvent).mock.calls).toEqual([
      ['Auth Error', { stage: 'oauth_token_exchange', error_message: '{"error":"invalid_grant"}', status_code: 400 }],
    ]);
  });

  it('workos: takes the social link delivered twice once, e-mail in lower case', async () => {
    await standIn.control('/settings', { hosted_sign_in: { mode: 'auto', email: 'Social.User@Example.TEST' } });
    const { routes, store, credentials, native, links } = page('workos');
    renderHook(() => useOAuthCallbackListenerOf(routes.browser));
    await vi.waitFor(() => expect(native.listenerCount('oauth-callback')).toBe(1));

    await routes.browser.signInWithGoogle();
    expect(routes.browser.isOAuthInProgress).toBe(false);
    expect(opened(native)).toEqual([`${apiConfig.baseUrl}/api/auth/workos/social/start?provider=google&redirect_uri=brisqueltane%3A%2F%2Fcallback`]);
    const [link] = links;
    native.emit('oauth-callback', JSON.stringify([link]));
    native.emit('oauth-callback', link);
    await vi.waitFor(() => expect(store.getState().isAuthenticated).toBe(true));

    expect(store.getState().userEmail).toBe('social.user@example.test');
    expect(credentials.values.get(credentialKeys.refreshToken)).toBeTruthy();
    expect(identifyUser).toHaveBeenCalledWith(expect.any(String), 'social.user@example.test', { auth_method: 'social' });
    await vi.waitFor(() => expect(native.callsOf('enable_autostart')).toHaveLength(1));
  });

  it('workos: a cancelled social sign-in shows the link\'s error and records it', async () => {
    await standIn.control('/settings', { hosted_sign_in: { mode: 'deny' } });
    const { routes, store, links } = page('workos');
    await routes.browser.signInWithApple();
    await routes.browser.acceptDeepLink(links[0]);
    expect(store.getState()).toMatchObject({ isAuthenticated: false, error: 'Sign-in failed: access_denied' });
    expect(trackEvent).toHaveBeenCalledWith('Auth Error', { stage: 'workos_social_deeplink', error_message: 'access_denied' });
  });
});

describe('with the native side and the store scripted', () => {
  let native: FakeNative;
  let credentials: FakeCredentials;
  let steps: RecordingSteps;
  let route: BrowserSignIn;

  // Sign-ins of the suite above bring the window up 600 ms later on real
  // timers; let those fire before this suite counts window calls.
  beforeAll(() => new Promise((resolve) => setTimeout(resolve, 700)));

  beforeEach(() => {
    vi.useFakeTimers();
    native = installFakeNative();
    credentials = serveCredentials(native);
    native.answer('plugin:shell|open', null).answer('plugin:window|show', null).answer('plugin:window|set_focus', null);
    steps = recordingSteps();
    route = new BrowserSignIn(steps);
    setAuthProvider('cognito');
  });
  afterEach(() => {
    native.uninstall();
    vi.useRealTimers();
  });

  const sentState = () => new URL(opened(native)[0]).searchParams.get('state');
  // The attempt is out in the browser once the listener waits and the page is opened.
  const browserIsOut = () =>
    vi.waitFor(() => {
      expect(native.callsOf('wait_for_oauth_callback')).toHaveLength(1);
      expect(opened(native)).toHaveLength(1);
    });
  const windowCalls = () => native.calls.filter((call) => call.command.startsWith('plugin:window|')).map((call) => call.command);

  describe('hosted pages', () => {
    it('stops at the port check when another program holds 3000; the browser stays closed', async () => {
      loopbackListener(native, 3001);
      await route.signInWithGoogle();
      expect(steps.state.error).toBe(portInUseText);
      expect(opened(native)).toEqual([]);
      expect(route.isOAuthInProgress).toBe(false);
      await vi.advanceTimersByTimeAsync(1_000);
      expect(windowCalls()).toEqual([]);
    });

    it.each([
      ['every port is taken', (n: FakeNative) => n.refuse('wait_for_oauth_callback', 'No free localhost port in 3000-3009 for the sign-in callback'), oauthFailedText],
      ['the browser cannot be opened', (n: FakeNative) => (loopbackListener(n), n.refuse('plugin:shell|open', 'Failed to open: no handler')), oauthFailedText],
      ['the verifier cannot be stored', () => credentials.fail('save', credentialKeys.codeVerifier, 'Failed to write credential file: disk full'), oauthFailedText],
      ['listening is refused', (n: FakeNative) => n.refuse('plugin:event|listen', 'event.listen not allowed'), oauthFailedText],
    ] as const)('shows "OAuth failed" when %s', async (_case, arrange, text) => {
      arrange(native);
      await route.signInWithApple();
      expect(steps.state.error).toBe(text);
      expect(route.isOAuthInProgress).toBe(false);
    });

    it('shows nothing when the wait for the browser timed out, and the buttons work again', async () => {
      steps.state.error = null;
      const listener = loopbackListener(native);
      const attempt = route.signInWithGoogle();
      await browserIsOut();
      await route.signInWithApple(); // pressed while the browser is out: nothing
      expect(native.callsOf('wait_for_oauth_callback')).toHaveLength(1);
      listener.fail('OAuth callback timed out');
      await attempt;
      expect(steps.state.error).toBeNull();
      expect(route).toMatchObject({ isOAuthInProgress: false, pendingOAuthState: null });
      void route.signInWithGoogle();
      await vi.waitFor(() => expect(native.callsOf('wait_for_oauth_callback')).toHaveLength(2));
      listener.fail('OAuth callback timed out');
    });

    it.each([
      ['an error with a description', (state: string) => `?error=access_denied&error_description=User+cancelled&state=${state}`, 'OAuth error: User cancelled'],
      ['an error without one', (state: string) => `?error=access_denied&state=${state}`, 'OAuth error: access_denied'],
      ['no code', (state: string) => `?state=${state}`, noCodeText],
    ] as const)('shows %s of the redirect and brings the window up 600 ms later', async (_case, query, text) => {
      const listener = loopbackListener(native);
      const attempt = route.signInWithGoogle();
      await browserIsOut();
      listener.deliver(`http://localhost:3000/callback${query(sentState()!)}`);
      await attempt;
      expect(steps.state.error).toBe(text);
      expect(steps.completeSignIn).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(599);
      expect(windowCalls()).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(windowCalls()).toEqual(['plugin:window|show', 'plugin:window|set_focus']);
    });

    it('takes the stored verifier once: a second result finds none', async () => {
      route.pendingOAuthState = 'abc';
      credentials.values.set(credentialKeys.codeVerifier, 'v'.repeat(64));
      native.refuse('plugin:http|fetch', 'url not allowed on the configured scope');
      await route.handleOAuthCallback('http://localhost:3000/callback?code=c1&state=abc', 'Google');
      expect(steps.state.error).toBe('Network error: url not allowed on the configured scope');
      expect(credentials.values.has(credentialKeys.codeVerifier)).toBe(false);
      await route.handleOAuthCallback('http://localhost:3000/callback?code=c2&state=abc', 'Google');
      expect(steps.state.error).toBe('PKCE code_verifier not found');
      expect(native.callsOf('plugin:http|fetch')).toHaveLength(1);
    });

    it('refuses a result in the query form while no hosted sign-in waits', async () => {
      await route.handleOAuthCallback('brisqueltane://callback?code=c1&state=abc');
      expect(steps.state.error).toBe(stateMismatchText);
      expect(native.callsOf('get_credential')).toHaveLength(0);
    });

    it('shows its own text, not the native side\'s, when the tokens cannot be stored', async () => {
      steps.completeSignIn.mockRejectedValueOnce('Failed to write credential file: disk full');
      await route.handleOAuthCallback('brisqueltane://callback#access_token=a.b.c&refresh_token=r');
      expect(steps.state.error).toBe(callbackFailedText);
    });
  });

  describe('social sign-in by link ("workos")', () => {
    const link = (token = 'a.b.c') => `brisqueltane://callback#access_token=${token}&refresh_token=r&token_type=Bearer`;

    beforeEach(() => setAuthProvider('workos'));

    it('ignores a link while nothing is pending', async () => {
      await route.acceptDeepLink(link());
      expect(steps.completeSignIn).not.toHaveBeenCalled();
      expect(steps.state.error).toBeUndefined();
    });

    it('takes one link per sign-in: the first of the two deliveries', async () => {
      await route.signInWithGoogle();
      expect(route.socialSignInPending).toBe(true);
      await Promise.all([route.acceptDeepLink(JSON.stringify([link('first.x.y')])), route.acceptDeepLink(link('first.x.y'))]);
      await route.acceptDeepLink(link('later.x.y'));
      expect(steps.completeSignIn.mock.calls.map(([tokens]) => tokens.idToken)).toEqual(['first.x.y']);
      expect(steps.completeSignIn).toHaveBeenCalledWith(
        { idToken: 'first.x.y', accessToken: 'first.x.y', refreshToken: 'r', email: null },
        { authMethod: 'social', enableAutostart: true },
      );
    });

    it('expires 10 minutes after the start page was opened', async () => {
      await route.signInWithApple();
      await vi.advanceTimersByTimeAsync(socialSignInLifetimeMs);
      expect(route.socialSignInPending).toBe(false);
      await route.acceptDeepLink(link());
      expect(steps.completeSignIn).not.toHaveBeenCalled();
    });

    it('opens the start page again on a second press; one link is still taken', async () => {
      await route.signInWithGoogle();
      await vi.advanceTimersByTimeAsync(socialSignInLifetimeMs - 1_000);
      await route.signInWithGoogle();
      expect(opened(native)).toHaveLength(2);
      await vi.advanceTimersByTimeAsync(5_000);
      await route.acceptDeepLink(link());
      await route.acceptDeepLink(link());
      expect(steps.completeSignIn).toHaveBeenCalledTimes(1);
    });

    it('shows "OAuth failed" and waits for no link when the start page cannot be opened', async () => {
      native.refuse('plugin:shell|open', 'Not allowed to open url');
      await route.signInWithGoogle();
      expect(steps.state.error).toBe(oauthFailedText);
      expect(route.socialSignInPending).toBe(false);
    });

    it('asks again for a link without tokens', async () => {
      await route.signInWithGoogle();
      await route.acceptDeepLink('brisqueltane://callback#access_token=&token_type=Bearer');
      expect(steps.state.error).toBe(missingCredentialsText);
    });

    it('hears links while the root is shown, and stops when it goes', async () => {
      await route.signInWithGoogle();
      const { unmount } = renderHook(() => useOAuthCallbackListenerOf(route));
      await vi.waitFor(() => expect(native.listenerCount('oauth-callback')).toBe(1));
      native.emit('oauth-callback', JSON.stringify([link()]));
      await vi.waitFor(() => expect(steps.completeSignIn).toHaveBeenCalledTimes(1));
      unmount();
      await vi.waitFor(() => expect(native.listenerCount('oauth-callback')).toBe(0));
    });
  });

  it.each([
    ['a link', 'brisqueltane://callback#a', 'brisqueltane://callback#a'],
    ['a JSON list of links', '["brisqueltane://one","brisqueltane://two"]', 'brisqueltane://one'],
    ['an empty list', '[]', '[]'],
    ['a text that is not JSON', '[brisqueltane://x', '[brisqueltane://x'],
    ['no payload', null, ''],
  ] as const)('reads the link of %s', (_case, payload, expected) => {
    expect(linkOfPayload(payload)).toBe(expected);
  });
});
