// The one object that knows whether the user is signed in: the auth state the
// interface renders, the stored session at start, token refresh (one exchange
// at a time, proactively before expiry), the subscription check with its plan
// fields, sign-out, and the steps every sign-in route ends with.
import { useState, useSyncExternalStore } from 'react';
import { apiConfig, appConfig, cognitoConfig } from '../config';
import { deviceIdPrefix, deviceName, deviceType } from '../config/wire';
import { commands, fetch } from '../native';
import { base64ToBytes } from '../native/base64';
import { notificationSocket } from '../notifications/notification-socket';
import { identifyUser, resetAnalytics, setUserProperties } from '../services/analytics';
import { api, configureApi } from '../services/api';
import { fetchAuthConfig, isNativeIssuerMode, loadStoredAuthProvider } from '../services/auth-provider';
import { postJson } from './post-json';
import { credentialStore } from '../services/credentials';
import { createExternalStore } from '../services/external-store';
import { CognitoError, cognitoRequest, isCognitoError, type CognitoAction, type CognitoRequestBody } from './cognito';
import { alertsPriceText, velkorPriceText } from './prices';

export { CognitoError, type CognitoErrorType } from './cognito';
export { alertsPriceText, formatPrice, plansBannerText, velkorPriceText } from './prices';

export type SubscriptionStatus = 'checking' | 'active' | 'inactive' | 'error';

export interface AuthState {
  readonly isAuthenticated: boolean;
  readonly isLoading: boolean;
  readonly userEmail: string | null;
  readonly idToken: string | null;
  readonly error: string | null;
  readonly subscriptionStatus: SubscriptionStatus;
  readonly isBeta: boolean;
  // Present from the first successful subscription check until sign-out.
  readonly plan?: unknown;
  readonly canAutoApply?: boolean;
  readonly hasVelkorAccess?: boolean;
  readonly velkorPrice?: string | null;
  readonly alertsPrice?: string | null;
}

export type AuthStateChanges = { -readonly [K in keyof AuthState]?: AuthState[K] };
export type AuthListener = (state: AuthState) => void;

export interface JwtClaims {
  exp?: number;
  sub?: string;
  iss?: string;
  email?: string;
  [claim: string]: unknown;
}

// The tokens a sign-in route holds once it has signed the user in.
export interface SignInTokens {
  idToken: string;
  accessToken: string;
  refreshToken?: string | null;
  email?: string | null;
}

export interface SignInCompletion {
  // Added to the analytics identity as `auth_method`.
  authMethod?: string;
  // Routes whose caller turns on start at login itself leave this false.
  enableAutostart: boolean;
}

// What the sign-in routes use of the store.
export interface SignInSteps {
  getState(): AuthState;
  setState(changes: AuthStateChanges): void;
  cognitoRequest<T = unknown>(action: CognitoAction, request: CognitoRequestBody): Promise<T>;
  completeSignIn(tokens: SignInTokens, completion: SignInCompletion): Promise<void>;
  enableAutostart(): Promise<void>;
  decodeJWT(token: string): JwtClaims | null;
}

export interface EmailSignInRoute {
  tryQuickAuth(email: string): Promise<boolean>;
  sendCode(email: string): Promise<void>;
  verifyCode(email: string, code: string): Promise<void>;
  resendCode(email: string): Promise<void>;
}

export interface BrowserSignInRoute {
  signInWithGoogle(): Promise<void>;
  signInWithApple(): Promise<void>;
  handleOAuthCallback(url: string, identityProvider?: string): Promise<void>;
}

export interface SignInRoutes {
  email: EmailSignInRoute;
  browser: BrowserSignInRoute;
}

export type SignInRoutesFactory<R extends SignInRoutes = SignInRoutes> = (steps: SignInSteps) => R;

export type Tier = 'unknown' | 'paid' | 'free';

export function tierFromState(state: AuthState): Tier {
  if (state.subscriptionStatus === 'checking') return 'unknown';
  return state.subscriptionStatus === 'active' || state.isBeta ? 'paid' : 'free';
}

const initialState: AuthState = Object.freeze({
  isAuthenticated: false,
  isLoading: true,
  userEmail: null,
  idToken: null,
  error: null,
  subscriptionStatus: 'checking',
  isBeta: false,
});

// The web view's timers take at most 2^31 − 1 ms; a longer wait is re-armed.
export const maxTimerDelayMs = 2 ** 31 - 1;

const subscriptionTries = 3;
const subscriptionRetryWaitsMs = [1_000, 2_000];

// What a refresh, subscription check or sign-in step of a session that has
// ended since it began gives its caller instead of its answer.
export class SessionEndedError extends Error {
  constructor() {
    super('The session ended before the answer came');
    this.name = 'SessionEndedError';
  }
}

const nowSeconds = () => Date.now() / 1_000;
const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function base64UrlToText(part: string): string {
  const base64 = part.replace(/-/g, '+').replace(/_/g, '/');
  const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
  return new TextDecoder('utf-8', { fatal: true }).decode(base64ToBytes(padded));
}

// Reads a JWT's claims without checking its signature; anything unreadable is null.
export function decodeJWT(token: string): JwtClaims | null {
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  try {
    const claims: unknown = JSON.parse(base64UrlToText(parts[1]));
    return claims !== null && typeof claims === 'object' && !Array.isArray(claims) ? (claims as JwtClaims) : null;
  } catch {
    return null;
  }
}

function expiryOf(token: string): number | null {
  const exp = decodeJWT(token)?.exp;
  return typeof exp === 'number' && Number.isFinite(exp) ? exp : null;
}

interface SubscriptionAnswer {
  is_active?: unknown;
  is_beta?: unknown;
  plan?: unknown;
  can_auto_apply?: unknown;
  has_velkor_access?: unknown;
}

function planFields(answer: unknown): AuthStateChanges {
  const fields = (answer !== null && typeof answer === 'object' ? answer : {}) as SubscriptionAnswer;
  return {
    subscriptionStatus: fields.is_active ? 'active' : 'inactive',
    isBeta: fields.is_beta === true,
    plan: fields.plan,
    canAutoApply: fields.can_auto_apply === true,
    hasVelkorAccess: fields.has_velkor_access === true,
    velkorPrice: velkorPriceText(answer),
    alertsPrice: alertsPriceText(answer),
  };
}

// The plan fields, absent again once the user is signed out.
const signedOutState: AuthStateChanges = {
  isAuthenticated: false,
  userEmail: null,
  idToken: null,
  subscriptionStatus: 'checking',
  isBeta: false,
  plan: undefined,
  canAutoApply: undefined,
  hasVelkorAccess: undefined,
  velkorPrice: undefined,
  alertsPrice: undefined,
};

export class AuthStore<R extends SignInRoutes = SignInRoutes> implements SignInSteps {
  static #instance: AuthStore<SignInRoutes> | null = null;

  // The one store, made and started on the first call with the sign-in
  // routes it serves.
  static getInstance<R extends SignInRoutes>(routes?: SignInRoutesFactory<R>): AuthStore<R> {
    if (!AuthStore.#instance) {
      if (!routes) throw new Error('The auth store is made with its sign-in routes first');
      const store = new AuthStore(routes);
      AuthStore.#instance = store;
      void store.start();
    }
    return AuthStore.#instance as AuthStore<R>;
  }

  readonly #store = createExternalStore<AuthState>(initialState, { callOnSubscribe: true });
  #proactiveRefreshTimer: ReturnType<typeof setTimeout> | null = null;
  #refreshInFlight: Promise<void> | null = null;
  #finishingRefresh = false;
  // Raised by every sign-out and sign-in: whatever an older session's
  // refresh, check or sign-in step answers afterwards is dropped.
  #generation = 0;
  #beforeStoredSignIn: (() => Promise<void>) | null = null;
  readonly routes: R;

  constructor(routes: SignInRoutesFactory<R>) {
    this.routes = routes(this);
  }

  // Hands the API client its token getter, session clearer and refresher,
  // then checks the stored session without waiting for it.
  start(): Promise<void> {
    configureApi({
      getIdToken: () => this.getIdToken(),
      clearSession: () => this.clearSession(),
      refreshSession: () => this.refreshSession(),
    });
    const check = this.checkExistingSession();
    check.catch(() => {});
    return check;
  }

  // A valid stored session is shown as signed in once `hook` settles, so that
  // what it starts is on its way before the signed-in view takes the page.
  holdStoredSignInFor(hook: () => Promise<void>): void {
    this.#beforeStoredSignIn = hook;
  }

  readonly subscribe = (listener: AuthListener): (() => void) => this.#store.subscribe(listener);

  readonly getState = (): AuthState => this.#store.get();

  setState(changes: AuthStateChanges): void {
    const previous = this.getState();
    const merged: Record<string, unknown> = { ...previous, ...changes };
    for (const key of Object.keys(merged)) if (merged[key] === undefined) delete merged[key];
    const next = Object.freeze(merged) as unknown as AuthState;
    const tier = tierFromState(next);
    if (tier !== tierFromState(previous)) setUserProperties({ user_tier: tier });
    this.#store.set(next);
  }

  // Throws when the session of `generation` has ended.
  #stillCurrent(generation: number): void {
    if (generation !== this.#generation) throw new SessionEndedError();
  }

  clearError(): void {
    this.setState({ error: null });
  }

  decodeJWT(token: string): JwtClaims | null {
    return decodeJWT(token);
  }

  cognitoRequest<T = unknown>(action: CognitoAction, request: CognitoRequestBody): Promise<T> {
    return cognitoRequest<T>(action, request, (text) => this.setState({ error: text }));
  }

  async checkExistingSession(): Promise<void> {
    // The session's reads travel with the provider's: each answer waits for
    // the page's first rendering, so one wait serves all three.
    const stored = Promise.all([credentialStore.getIdToken(), credentialStore.getUserEmail()]);
    stored.catch(() => {});
    await loadStoredAuthProvider();
    void fetchAuthConfig();
    try {
      let idToken: string | null;
      let email: string | null;
      try {
        [idToken, email] = await stored;
      } catch {
        return;
      }
      if (idToken === null || email === null) return;
      const generation = this.#generation;
      const exp = expiryOf(idToken);
      if (exp !== null && nowSeconds() < exp) {
        await this.#beforeStoredSignIn?.().catch(() => {});
        if (generation !== this.#generation) return;
        this.setState({ idToken, userEmail: email, isAuthenticated: true, isLoading: false });
        this.scheduleProactiveRefresh(idToken);
        this.#identify(idToken, email);
        await this.checkSubscription();
        return;
      }
      try {
        await this.refreshSession();
      } catch {
        if (generation === this.#generation) await this.clearSession();
      }
    } finally {
      // Ends on every path, also when sign-out after a failed refresh fails.
      if (this.getState().isLoading) this.setState({ isLoading: false });
    }
  }

  async getIdToken(): Promise<string | null> {
    const token = await credentialStore.getIdToken();
    if (token === null) return null;
    const exp = expiryOf(token);
    if (exp === null) return token;
    if (nowSeconds() <= exp - appConfig.tokenRefreshBuffer) return token;
    if (this.#finishingRefresh) return token;
    try {
      await this.refreshSession();
      return await credentialStore.getIdToken();
    } catch (failure) {
      if (isCognitoError(failure, 'NOT_AUTHORIZED')) await this.clearSession().catch(() => {});
      return null;
    }
  }

  scheduleProactiveRefresh(token: string): void {
    this.#cancelProactiveRefresh();
    const exp = expiryOf(token);
    if (exp === null) return;
    this.#armProactiveRefresh((exp - appConfig.tokenRefreshBuffer) * 1_000);
  }

  // Longer than a timer can wait: wake up at the limit and arm again.
  #armProactiveRefresh(dueAtMs: number): void {
    const delay = dueAtMs - Date.now();
    if (delay <= 0) {
      this.#proactiveRefreshTimer = null;
      this.refreshSession().catch(() => {});
      return;
    }
    this.#proactiveRefreshTimer = setTimeout(() => this.#armProactiveRefresh(dueAtMs), Math.min(delay, maxTimerDelayMs));
  }

  #cancelProactiveRefresh(): void {
    if (this.#proactiveRefreshTimer !== null) clearTimeout(this.#proactiveRefreshTimer);
    this.#proactiveRefreshTimer = null;
  }

  refreshSession(): Promise<void> {
    if (this.#refreshInFlight) return this.#refreshInFlight;
    const refresh = this.#refresh(this.#generation).finally(() => {
      // A sign-out meanwhile may have let a newer refresh start.
      if (this.#refreshInFlight === refresh) this.#refreshInFlight = null;
    });
    this.#refreshInFlight = refresh;
    return refresh;
  }

  async attemptRefresh(): Promise<boolean> {
    try {
      await this.refreshSession();
      return true;
    } catch {
      return false;
    }
  }

  // Every step after an answer first checks that the session it was asked
  // for is still the one in force: a refresh that lands after sign-out stores
  // no tokens, sets no state and reconnects nothing.
  async #refresh(generation: number): Promise<void> {
    let idToken: string;
    try {
      idToken = await this.#exchangeRefreshToken(generation);
    } catch (failure) {
      this.#stillCurrent(generation);
      throw failure;
    }
    this.#stillCurrent(generation);
    this.#finishingRefresh = true;
    try {
      const email = await credentialStore.getUserEmail();
      this.#stillCurrent(generation);
      if (email !== null) {
        this.setState({ idToken, userEmail: email, isAuthenticated: true });
        this.#identify(idToken, email);
        await this.checkSubscription();
        this.#stillCurrent(generation);
      }
      this.scheduleProactiveRefresh(idToken);
      await notificationSocket.reconnect();
    } finally {
      this.#finishingRefresh = false;
    }
  }

  // Resolves with the new id token, stored unless the session ended meanwhile.
  async #exchangeRefreshToken(generation: number): Promise<string> {
    const refreshToken = await credentialStore.getRefreshToken();
    if (refreshToken === null) throw new CognitoError('REQUEST_FAILED', 'No refresh token available');
    return (await this.#usesNativeRefresh())
      ? this.#nativeAuthRefresh(refreshToken, generation)
      : this.#cognitoRefresh(refreshToken, generation);
  }

  // The token's issuer decides; a token that does not say follows the provider.
  async #usesNativeRefresh(): Promise<boolean> {
    const stored = await credentialStore.getIdToken();
    const issuer = stored === null ? undefined : decodeJWT(stored)?.iss;
    if (typeof issuer === 'string' && issuer !== '') return issuer.includes('/native');
    return isNativeIssuerMode();
  }

  async #nativeAuthRefresh(refreshToken: string, generation: number): Promise<string> {
    const response = await postJson(`${apiConfig.baseUrl}/api/auth/native/token`, { refresh_token: refreshToken });
    if (response.status === 401) throw new CognitoError('NOT_AUTHORIZED', 'Session expired');
    if (!response.ok) throw new CognitoError('REQUEST_FAILED', `Native refresh failed: ${response.status}`);
    const answer = (await response.json()) as { access_token?: unknown; refresh_token?: unknown } | null;
    const accessToken = answer?.access_token;
    if (typeof accessToken !== 'string' || accessToken === '') throw new CognitoError('AUTHENTICATION_FAILED');
    this.#stillCurrent(generation);
    const writes = [credentialStore.setIdToken(accessToken), credentialStore.setAccessToken(accessToken)];
    if (typeof answer?.refresh_token === 'string') writes.push(credentialStore.setRefreshToken(answer.refresh_token));
    await Promise.all(writes);
    return accessToken;
  }

  async #cognitoRefresh(refreshToken: string, generation: number): Promise<string> {
    const answer = await cognitoRequest<{ AuthenticationResult?: { IdToken?: unknown; AccessToken?: unknown } }>(
      'InitiateAuth',
      { AuthFlow: 'REFRESH_TOKEN_AUTH', ClientId: cognitoConfig.clientId, AuthParameters: { REFRESH_TOKEN: refreshToken } },
      (text) => {
        if (generation === this.#generation) this.setState({ error: text });
      },
    );
    const result = answer?.AuthenticationResult;
    const idToken = result?.IdToken;
    const accessToken = result?.AccessToken;
    if (typeof idToken !== 'string' || !idToken || typeof accessToken !== 'string' || !accessToken) {
      throw new CognitoError('AUTHENTICATION_FAILED');
    }
    this.#stillCurrent(generation);
    await Promise.all([credentialStore.setIdToken(idToken), credentialStore.setAccessToken(accessToken)]);
    return idToken;
  }

  // The steps every sign-in route ends with once it holds its tokens.
  // A sign-out during them ends them: the later steps belong to a session
  // that is over.
  async completeSignIn(tokens: SignInTokens, completion: SignInCompletion): Promise<void> {
    const generation = ++this.#generation;
    this.#refreshInFlight = null;
    const email = tokens.email ?? null;
    const writes = [credentialStore.setIdToken(tokens.idToken), credentialStore.setAccessToken(tokens.accessToken)];
    if (tokens.refreshToken) writes.push(credentialStore.setRefreshToken(tokens.refreshToken));
    if (email !== null) writes.push(credentialStore.setUserEmail(email));
    await Promise.all(writes);
    if (generation !== this.#generation) return;

    this.setState({ idToken: tokens.idToken, userEmail: email, isAuthenticated: true });
    if (email !== null) this.#identify(tokens.idToken, email, completion.authMethod);
    this.scheduleProactiveRefresh(tokens.idToken);
    await this.checkSubscription();
    if (generation !== this.#generation) return;
    await this.registerDeviceToken();
    if (generation !== this.#generation) return;
    if (completion.enableAutostart) await this.enableAutostart();
  }

  #identify(idToken: string, email: string, authMethod?: string): void {
    const sub = decodeJWT(idToken)?.sub;
    if (typeof sub !== 'string' || sub === '') return;
    identifyUser(sub, email, authMethod === undefined ? {} : { auth_method: authMethod });
  }

  async registerDeviceToken(): Promise<void> {
    try {
      let deviceId = await credentialStore.getDeviceId();
      if (deviceId === null) {
        deviceId = deviceIdPrefix + crypto.randomUUID();
        await credentialStore.setDeviceId(deviceId);
      }
      await api.devices.registerToken(deviceId, deviceType, deviceName);
    } catch {
      // the next sign-in registers again
    }
  }

  async enableAutostart(): Promise<void> {
    try {
      await commands.enableAutostart();
    } catch {
      // the settings menu's switch shows the truth
    }
  }

  // Signs out. When the credential store cannot delete the session the user
  // stays signed in (the next start would find it anyway), the failure goes
  // to the caller, and the socket and the proactive refresh come back.
  async clearSession(): Promise<void> {
    this.#generation += 1;
    this.#refreshInFlight = null;
    notificationSocket.disconnect();
    this.#cancelProactiveRefresh();
    resetAnalytics();
    try {
      await credentialStore.clearAll();
    } catch (failure) {
      const { isAuthenticated, idToken } = this.getState();
      if (isAuthenticated) {
        if (idToken !== null) this.scheduleProactiveRefresh(idToken);
        void notificationSocket.connect();
      }
      throw failure;
    }
    this.setState(signedOutState);
  }

  // Nothing of a check that ends after sign-out is set.
  async checkSubscription(): Promise<void> {
    const generation = this.#generation;
    const token = await this.getIdToken();
    if (generation !== this.#generation) return;
    if (token === null) {
      this.setState({ subscriptionStatus: 'inactive' });
      return;
    }
    this.setState({ subscriptionStatus: 'checking' });
    for (let attempt = 1; attempt <= subscriptionTries; attempt += 1) {
      const outcome = await this.#fetchSubscription(token);
      if (generation !== this.#generation) return;
      if (outcome.kind === 'answer') {
        this.setState(planFields(outcome.answer));
        return;
      }
      if (outcome.kind === 'unauthorized') {
        if (!this.#finishingRefresh && (await this.attemptRefresh())) return;
        if (generation !== this.#generation) return;
        await this.clearSession().catch(() => {});
        this.setState({ subscriptionStatus: 'inactive' });
        return;
      }
      if (attempt < subscriptionTries) await wait(subscriptionRetryWaitsMs[attempt - 1]);
      if (generation !== this.#generation) return;
    }
    this.setState({ subscriptionStatus: 'error' });
  }

  async #fetchSubscription(token: string): Promise<{ kind: 'answer'; answer: unknown } | { kind: 'unauthorized' } | { kind: 'failed' }> {
    try {
      const response = await fetch(`${apiConfig.baseUrl}/api/users/me/subscription`, {
        method: 'GET',
        headers: { Authorization: `Bearer ${token}` },
      });
      if (response.status === 401) {
        void response.body?.cancel().catch(() => {});
        return { kind: 'unauthorized' };
      }
      if (!response.ok) {
        void response.body?.cancel().catch(() => {});
        return { kind: 'failed' };
      }
      return { kind: 'answer', answer: await response.json() };
    } catch {
      return { kind: 'failed' };
    }
  }

  tryQuickAuth(email: string): Promise<boolean> {
    return this.routes.email.tryQuickAuth(email);
  }

  sendCode(email: string): Promise<void> {
    return this.routes.email.sendCode(email);
  }

  verifyCode(email: string, code: string): Promise<void> {
    return this.routes.email.verifyCode(email, code);
  }

  resendCode(email: string): Promise<void> {
    return this.routes.email.resendCode(email);
  }

  signInWithGoogle(): Promise<void> {
    return this.routes.browser.signInWithGoogle();
  }

  signInWithApple(): Promise<void> {
    return this.routes.browser.signInWithApple();
  }

  handleOAuthCallback(url: string, identityProvider?: string): Promise<void> {
    return this.routes.browser.handleOAuthCallback(url, identityProvider);
  }
}

export interface AuthActions {
  signInWithGoogle(): Promise<void>;
  signInWithApple(): Promise<void>;
  tryQuickAuth(email: string): Promise<boolean>;
  sendCode(email: string): Promise<void>;
  verifyCode(email: string, code: string): Promise<void>;
  resendCode(email: string): Promise<void>;
  signOut(): Promise<void>;
  clearError(): void;
  checkSubscription(): Promise<void>;
}

export type UseAuth = AuthState & AuthActions;

function actionsOf(store: AuthStore<SignInRoutes>): AuthActions {
  return Object.freeze({
    signInWithGoogle: () => store.signInWithGoogle(),
    signInWithApple: () => store.signInWithApple(),
    tryQuickAuth: (email: string) => store.tryQuickAuth(email),
    sendCode: (email: string) => store.sendCode(email),
    verifyCode: (email: string, code: string) => store.verifyCode(email, code),
    resendCode: (email: string) => store.resendCode(email),
    signOut: () => store.clearSession(),
    clearError: () => store.clearError(),
    checkSubscription: () => store.checkSubscription(),
  });
}

// The component hook over one store: its state, kept current, and its
// operations, the same functions for the component's whole life.
export function useAuthOf(store: AuthStore<SignInRoutes>): UseAuth {
  const state = useSyncExternalStore(store.subscribe, store.getState);
  const [actions] = useState(() => actionsOf(store));
  return { ...state, ...actions };
}
