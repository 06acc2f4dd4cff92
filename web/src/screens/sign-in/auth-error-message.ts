import { isCognitoError } from '../../auth/cognito';

// Only the sign-in's own errors carry a text meant for the user; anything else
// (a network failure, a binding's rejection) gets the screen's default text.
export function authErrorMessage(failure: unknown, defaultText: string): string {
  if (isCognitoError(failure) && failure.message && failure.message !== failure.type) return failure.message;
  return defaultText;
}
