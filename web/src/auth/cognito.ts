// The one path to the Amazon Cognito identity-provider API, and the error
// type of every sign-in and refresh failure the auth store raises itself.
import { identityProviderEndpoint } from '../config';
import { fetch } from '../native';
import { trackEvent } from '../services/analytics';

export type CognitoErrorType =
  | 'USER_NOT_FOUND'
  | 'USER_NOT_CONFIRMED'
  | 'CODE_INVALID'
  | 'NOT_AUTHORIZED'
  | 'REQUEST_FAILED'
  | 'AUTHENTICATION_FAILED'
  | 'TOKEN_EXCHANGE_FAILED';

export class CognitoError extends Error {
  readonly type: CognitoErrorType;

  // Without a message of its own the error's message is its type.
  constructor(type: CognitoErrorType, message?: string) {
    super(message || type);
    this.name = 'CognitoError';
    this.type = type;
  }
}

export function isCognitoError(value: unknown, type?: CognitoErrorType): value is CognitoError {
  return value instanceof CognitoError && (type === undefined || value.type === type);
}

export type CognitoAction =
  | 'InitiateAuth'
  | 'ForgotPassword'
  | 'ConfirmForgotPassword'
  | 'SignUp'
  | 'ConfirmSignUp'
  | 'ResendConfirmationCode';

export type CognitoRequestBody = Record<string, unknown>;

// The store's `error` shown after a refused request.
export const defaultCognitoErrorText = 'Verification failed. Please try again.';

const counterKey = (action: CognitoAction) => `__cognito_${action}_count`;

function countCall(action: CognitoAction): void {
  const key = counterKey(action);
  const count = Number.parseInt(localStorage.getItem(key) ?? '', 10);
  localStorage.setItem(key, String((Number.isNaN(count) ? 0 : count) + 1));
}

function textOf(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

// Sends one action; a refusal raises the mapped CognitoError. Refusals other
// than the three quiet ones are recorded and handed to `showError`, whose
// text the sign-in screen shows.
export async function cognitoRequest<T = unknown>(
  action: CognitoAction,
  request: CognitoRequestBody,
  showError: (text: string) => void,
): Promise<T> {
  countCall(action);
  const response = await fetch(`${identityProviderEndpoint}/`, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/x-amz-json-1.1',
      'X-Amz-Target': `AWSCognitoIdentityProviderService.${action}`,
    },
    body: JSON.stringify(request),
  });
  // Read whatever the status; a body that is not JSON fails with the parse error.
  const body: unknown = JSON.parse(await response.text());
  if (response.ok) return body as T;

  const fields = (body ?? {}) as { __type?: unknown; message?: unknown };
  const errorType = textOf(fields.__type);
  const message = textOf(fields.message);
  if (errorType?.includes('UserNotFoundException')) throw new CognitoError('USER_NOT_FOUND');
  if (errorType?.includes('UserNotConfirmedException')) throw new CognitoError('USER_NOT_CONFIRMED');
  if (errorType?.includes('CodeMismatchException') || errorType?.includes('ExpiredCodeException')) {
    throw new CognitoError('CODE_INVALID', message);
  }
  trackEvent('Auth Error', {
    stage: `cognito_${action}`,
    error_type: errorType ?? 'unknown',
    error_message: message ?? 'unknown',
    status_code: response.status,
  });
  showError(message ?? defaultCognitoErrorText);
  throw new CognitoError(errorType?.includes('NotAuthorizedException') ? 'NOT_AUTHORIZED' : 'REQUEST_FAILED', message);
}
