// Fixtures for the sign-in routes' tests: the real auth store over the
// stand-in service, or a recording stand-in for the store's steps.
import { vi, type Mock } from 'vitest';
import type { FakeNative } from '../../native/testing/fake-native';
import type { FakeCredentials } from '../../native/testing/fake-credentials';
import { installNativeOver, type StandIn } from '../../testing/stand-in';
import { AuthStore, decodeJWT, type AuthState, type AuthStateChanges, type SignInSteps } from '../auth-store';
import type { CognitoAction, CognitoRequestBody } from '../cognito';
import { createSignInRoutes, type SignInRouteSet } from '../sign-in-routes';

export interface StoreOverStandIn {
  store: AuthStore<SignInRouteSet>;
  routes: SignInRouteSet;
  native: FakeNative;
  credentials: FakeCredentials;
}

// A store as the page makes it, without its start-up check; start at login
// is answered and counted.
export function storeOver(standIn: StandIn, stored: Record<string, string> = {}): StoreOverStandIn {
  const { native, credentials } = installNativeOver(standIn, stored);
  native.answer('enable_autostart', null);
  const store = new AuthStore(createSignInRoutes);
  return { store, routes: store.routes, native, credentials };
}

type PoolRequest = (action: CognitoAction, request: CognitoRequestBody) => Promise<unknown>;

export type RecordingSteps = SignInSteps & {
  state: AuthStateChanges;
  cognitoRequest: SignInSteps['cognitoRequest'] & Mock<PoolRequest>;
  completeSignIn: Mock<SignInSteps['completeSignIn']>;
  enableAutostart: Mock<SignInSteps['enableAutostart']>;
};

// The store's steps as spies; the state is a plain record of the changes.
export function recordingSteps(): RecordingSteps {
  const state: AuthStateChanges = {};
  return {
    state,
    getState: () => state as AuthState,
    setState: (changes: AuthStateChanges) => void Object.assign(state, changes),
    cognitoRequest: vi.fn<PoolRequest>() as RecordingSteps['cognitoRequest'],
    completeSignIn: vi.fn<SignInSteps['completeSignIn']>(async () => {}),
    enableAutostart: vi.fn<SignInSteps['enableAutostart']>(async () => {}),
    decodeJWT,
  };
}
