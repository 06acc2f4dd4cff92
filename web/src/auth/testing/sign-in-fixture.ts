// Fixtures for the sign-in routes' tests: the real auth store over the
// stand-in service, or a recording stand-in for the store's steps.
import { vi } from 'vitest';
import type { FakeNative } from '../../native/testing/fake-native';
import type { FakeCredentials } from '../../native/testing/fake-credentials';
import { installNativeOver, type StandIn } from '../../testing/stand-in';
import { AuthStore, decodeJWT, type AuthState, type AuthStateChanges, type SignInSteps } from '../auth-store';
import { createSignInRoutes, type SignInRouteSet } from '../sign-in-routes';

export interface StoreOverStandIn {
  store: AuthStore;
  routes: SignInRouteSet;
  native: FakeNative;
  credentials: FakeCredentials;
}

// A store as the page makes it, without its start-up check; start at login
// is answered and counted.
export function storeOver(standIn: StandIn, stored: Record<string, string> = {}): StoreOverStandIn {
  const { native, credentials } = installNativeOver(standIn, stored);
  native.answer('enable_autostart', null);
  let routes!: SignInRouteSet;
  const store = new AuthStore((steps) => (routes = createSignInRoutes(steps)));
  return { store, routes, native, credentials };
}

export interface RecordingSteps extends SignInSteps {
  state: AuthStateChanges;
  cognitoRequest: ReturnType<typeof vi.fn<SignInSteps['cognitoRequest']>>;
  completeSignIn: ReturnType<typeof vi.fn<SignInSteps['completeSignIn']>>;
  enableAutostart: ReturnType<typeof vi.fn<SignInSteps['enableAutostart']>>;
}

// The store's steps as spies; the state is a plain record of the changes.
export function recordingSteps(): RecordingSteps {
  const steps = {
    state: {} as AuthStateChanges,
    getState: () => steps.state as AuthState,
    setState: (changes: AuthStateChanges) => void Object.assign(steps.state, changes),
    cognitoRequest: vi.fn<SignInSteps['cognitoRequest']>(),
    completeSignIn: vi.fn<SignInSteps['completeSignIn']>(async () => {}),
    enableAutostart: vi.fn<SignInSteps['enableAutostart']>(async () => {}),
    decodeJWT,
  };
  return steps;
}
