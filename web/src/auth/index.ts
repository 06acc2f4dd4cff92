// The page's one auth store, made when this module loads, and its hooks.
import { AuthStore, useAuthOf, type UseAuth } from './auth-store';
import { useOAuthCallbackListenerOf } from './oauth-callback-listener';
import { createSignInRoutes } from './sign-in-routes';

export const authStore = AuthStore.getInstance(createSignInRoutes);

export function useAuth(): UseAuth {
  return useAuthOf(authStore);
}

// The root's listener for sign-in links of the URL scheme.
export function useOAuthCallbackListener(): void {
  useOAuthCallbackListenerOf(authStore.routes.browser);
}

export { AuthStore, CognitoError, formatPrice, plansBannerText, tierFromState } from './auth-store';
export type { AuthState, CognitoErrorType, SubscriptionStatus, UseAuth } from './auth-store';
