// Google and Apple through the user's browser. "workos": the product's
// service runs the social sign-in and hands the result back as a link of our
// URL scheme. "cognito" and "native": the identity provider's hosted pages
// with PKCE and state, redirected to the loopback listener, and our own code
// exchange.
import { apiConfig, cognitoConfig, hostedSignInOrigin } from '../config';
import { commands, fetch, getCurrentWindow, listen, shell } from '../native';
import { trackEvent } from '../services/analytics';
import { getAuthProvider } from '../services/auth-provider';
import { generateCodeChallenge, generateCodeVerifier, storeCodeVerifier, takeCodeVerifier, codeChallengeMethod } from '../services/pkce';
import type { BrowserSignInRoute, SignInSteps } from './auth-store';
import { CognitoError } from './cognito';
import { randomText } from './random-text';

export type IdentityProvider = 'Google' | 'SignInWithApple';

export const LOCALHOST_CALLBACK = 'http://localhost:3000/callback';
const callbackPort = 3000;
export const socialRedirectUri = 'brisqueltane://callback';

export const portInUseText =
  'Another app on this computer is using port 3000, which Google/Apple sign-in needs. Close it and try again, or sign in with your email instead.';
export const oauthFailedText = 'OAuth failed';
export const callbackFailedText = 'OAuth callback failed';
export const missingCredentialsText = 'Sign-in response was missing credentials. Please try again.';
export const noCodeText = 'No authorization code in callback';
export const stateMismatchText = 'This sign-in response does not belong to the sign-in started here. Please try again.';

// How long a social sign-in opened in the browser waits for its link.
export const socialSignInLifetimeMs = 10 * 60_000;
const focusDelayMs = 600;
const stateLength = 13;
const stateAlphabet = '0123456789abcdefghijklmnopqrstuvwxyz';

const workosProviderOf: Record<IdentityProvider, string> = { Google: 'google', SignInWithApple: 'apple' };
const authMethodOf: Record<IdentityProvider, string> = { Google: 'google', SignInWithApple: 'apple' };

// A failure known by a plain text (a native command's, a plugin call's, a
// credential write's): the user is shown the route's own text for it, never
// this one.
export class PlainFailure {
  constructor(readonly text: string) {}
}

function failureText(reason: unknown): string {
  if (reason instanceof PlainFailure) return reason.text;
  return reason instanceof Error ? reason.message : String(reason);
}

async function viaNative<T>(call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (reason) {
    throw new PlainFailure(failureText(reason));
  }
}

// 13 characters of 0-9 and a-z, uniform.
function makeState(): string {
  return randomText(stateAlphabet, stateLength);
}

function authorizationUrl(identityProvider: IdentityProvider, state: string, challenge: string): string {
  const query = [
    `client_id=${encodeURIComponent(cognitoConfig.clientId)}`,
    'response_type=code',
    'scope=openid+email+profile',
    `redirect_uri=${encodeURIComponent(LOCALHOST_CALLBACK)}`,
    `identity_provider=${identityProvider}`,
    'prompt=select_account',
    `state=${state}`,
    `code_challenge=${challenge}`,
    `code_challenge_method=${codeChallengeMethod}`,
  ];
  return `${hostedSignInOrigin}/oauth2/authorize?${query.join('&')}`;
}

function socialStartUrl(identityProvider: IdentityProvider): string {
  return `${apiConfig.baseUrl}/api/auth/workos/social/start?provider=${workosProviderOf[identityProvider]}&redirect_uri=${encodeURIComponent(socialRedirectUri)}`;
}

// The link of an "oauth-callback" payload: a link, or the text of a JSON list of links.
export function linkOfPayload(payload: unknown): string {
  const text = typeof payload === 'string' ? payload : payload === null || payload === undefined ? '' : String(payload);
  if (!text.startsWith('[')) return text;
  try {
    const links: unknown = JSON.parse(text);
    if (Array.isArray(links) && links.length > 0) return String(links[0]);
  } catch {
    // not JSON: the text as it is
  }
  return text;
}

interface OAuthListener {
  callback: Promise<string>;
  port: Promise<number>;
}

interface TokenAnswer {
  id_token?: unknown;
  access_token?: unknown;
  refresh_token?: unknown;
}

const stringOrNull = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);

export class BrowserSignIn implements BrowserSignInRoute {
  isOAuthInProgress = false;
  pendingOAuthState: string | null = null;
  #socialSignInDeadline: number | null = null;
  readonly #steps: SignInSteps;

  constructor(steps: SignInSteps) {
    this.#steps = steps;
  }

  // A social sign-in opened in the browser that still waits for its link.
  get socialSignInPending(): boolean {
    return this.#socialSignInDeadline !== null && Date.now() < this.#socialSignInDeadline;
  }

  signInWithGoogle(): Promise<void> {
    return this.#performOAuth('Google');
  }

  signInWithApple(): Promise<void> {
    return this.#performOAuth('SignInWithApple');
  }

  async #performOAuth(identityProvider: IdentityProvider): Promise<void> {
    if (this.isOAuthInProgress) return;
    this.isOAuthInProgress = true;
    try {
      if (getAuthProvider() === 'workos') {
        this.#socialSignInDeadline = Date.now() + socialSignInLifetimeMs;
        try {
          await viaNative(shell.open(socialStartUrl(identityProvider)));
        } catch (failure) {
          this.#socialSignInDeadline = null;
          throw failure;
        }
        return;
      }

      const verifier = generateCodeVerifier();
      const challenge = await generateCodeChallenge(verifier);
      await viaNative(storeCodeVerifier(verifier));
      const state = makeState();
      this.pendingOAuthState = state;
      const address = authorizationUrl(identityProvider, state, challenge);
      const listener = await this.#startOAuthListener();
      if ((await listener.port) !== callbackPort) {
        this.#steps.setState({ error: portInUseText });
        return;
      }
      await viaNative(shell.open(address));
      const callbackUrl = await listener.callback;
      await this.handleOAuthCallback(callbackUrl, identityProvider);
      this.#focusMainWindowSoon();
    } catch (failure) {
      // The native side's own text decides a time-out, which shows nothing.
      if (!failureText(failure).includes('timed out')) {
        this.#steps.setState({ error: failure instanceof Error ? failure.message : oauthFailedText });
      }
    } finally {
      this.isOAuthInProgress = false;
      this.pendingOAuthState = null;
    }
  }

  // Listens for the port before the command starts, so its event cannot be missed.
  async #startOAuthListener(): Promise<OAuthListener> {
    let portOfEvent: (port: number) => void = () => {};
    const announced = new Promise<number>((resolve) => {
      portOfEvent = resolve;
    });
    const unlisten = await viaNative(listen<number>('oauth-listener-ready', (event) => portOfEvent(Number(event.payload))));
    const callback = viaNative(commands.waitForOauthCallback());
    callback.then(unlisten, unlisten);
    callback.catch(() => {});
    const port = Promise.race([announced, callback.then(() => callbackPort)]);
    return { callback, port };
  }

  // Completes a sign-in from a returned address; never rejects: every
  // failure ends in the store's error.
  async handleOAuthCallback(url: string, identityProvider?: string): Promise<void> {
    try {
      const parsed = new URL(url);
      const fragment = parsed.hash.slice(1);
      if (fragment.includes('access_token=') || fragment.includes('error=')) {
        const params = new URLSearchParams(fragment);
        const error = params.get('error');
        if (error !== null) {
          trackEvent('Auth Error', { stage: 'workos_social_deeplink', error_message: error });
          this.#steps.setState({ error: `Sign-in failed: ${error}` });
          return;
        }
        await this.#completeNativeSignIn(params, 'social');
        return;
      }

      const query = parsed.searchParams;
      const error = query.get('error');
      if (error !== null) {
        this.#steps.setState({ error: `OAuth error: ${query.get('error_description') || error}` });
        return;
      }
      const code = query.get('code');
      if (!code) {
        this.#steps.setState({ error: noCodeText });
        return;
      }
      if (!this.#isHostedProvider(identityProvider) || this.pendingOAuthState === null || query.get('state') !== this.pendingOAuthState) {
        this.#steps.setState({ error: stateMismatchText });
        return;
      }
      await this.#exchangeCodeForTokens(code, identityProvider);
      await this.#steps.enableAutostart();
    } catch (failure) {
      this.#steps.setState({ error: failure instanceof Error ? failure.message : callbackFailedText });
    }
  }

  #isHostedProvider(value: string | undefined): value is IdentityProvider {
    return value === 'Google' || value === 'SignInWithApple';
  }

  async #exchangeCodeForTokens(code: string, identityProvider: IdentityProvider): Promise<void> {
    const verifier = await viaNative(takeCodeVerifier());
    if (verifier === null) throw new CognitoError('TOKEN_EXCHANGE_FAILED', 'PKCE code_verifier not found');
    const form = new URLSearchParams([
      ['grant_type', 'authorization_code'],
      ['client_id', cognitoConfig.clientId],
      ['code', code],
      ['redirect_uri', LOCALHOST_CALLBACK],
      ['code_verifier', verifier],
    ]);
    let response: Response;
    try {
      response = await viaNative(
        fetch(`${hostedSignInOrigin}/oauth2/token`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
          body: form.toString(),
        }),
      );
    } catch (failure) {
      throw new CognitoError('TOKEN_EXCHANGE_FAILED', `Network error: ${failureText(failure)}`);
    }
    const body = await viaNative(response.text());
    if (!response.ok) {
      trackEvent('Auth Error', { stage: 'oauth_token_exchange', error_message: body, status_code: response.status });
      throw new CognitoError('TOKEN_EXCHANGE_FAILED', `Token exchange failed: ${body}`);
    }
    const answer = JSON.parse(body) as TokenAnswer | null;
    const idToken = stringOrNull(answer?.id_token);
    const accessToken = stringOrNull(answer?.access_token);
    // Without both tokens nothing can be stored.
    if (idToken === null || accessToken === null) throw new PlainFailure('the token answer lacks a token');
    const email = this.#steps.decodeJWT(idToken)?.email;
    await this.#steps.completeSignIn(
      { idToken, accessToken, refreshToken: stringOrNull(answer?.refresh_token), email: typeof email === 'string' ? email : null },
      { authMethod: authMethodOf[identityProvider], enableAutostart: false },
    );
  }

  async #completeNativeSignIn(params: URLSearchParams, method: string): Promise<void> {
    const accessToken = params.get('access_token');
    if (!accessToken) {
      this.#steps.setState({ error: missingCredentialsText });
      return;
    }
    const email = this.#steps.decodeJWT(accessToken)?.email;
    await this.#steps.completeSignIn(
      { idToken: accessToken, accessToken, refreshToken: params.get('refresh_token'), email: typeof email === 'string' ? email.toLowerCase() : null },
      { authMethod: method, enableAutostart: true },
    );
  }

  // The loopback result came in the browser; bring our window back.
  #focusMainWindowSoon(): void {
    setTimeout(() => {
      const window = getCurrentWindow();
      window
        .show()
        .then(() => window.setFocus())
        .catch(() => {});
    }, focusDelayMs);
  }

  // A link of our scheme from "oauth-callback". Only a social sign-in started
  // here and still waiting takes one, and only the first: the shell delivers
  // each link twice. The product's service does not echo a state we could
  // compare, so the pending sign-in and its time limit are the only check.
  acceptDeepLink(payload: unknown): Promise<void> {
    const link = linkOfPayload(payload);
    if (!this.socialSignInPending) return Promise.resolve();
    this.#socialSignInDeadline = null;
    return this.handleOAuthCallback(link);
  }
}
