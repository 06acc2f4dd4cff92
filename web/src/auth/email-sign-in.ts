// Sign-in with an e-mail address and a six-digit code: a quick sign-in
// without a code first; then a one-time code of the product's service
// ("native", "workos") or the user pool's reset or sign-up code confirmed
// with a temporary password of our making ("cognito").
import { apiConfig, cognitoConfig } from '../config';
import { getAuthProvider, otpBaseUrl } from '../services/auth-provider';
import type { EmailSignInRoute, SignInSteps } from './auth-store';
import { CognitoError, isCognitoError } from './cognito';
import { postJson } from './post-json';
import { randomText } from './random-text';

export const sendCodeFailedText = 'Failed to send verification code. Please try again.';
export const invalidOtpText = 'Invalid verification code, please try again.';
export const noAccountText = 'No account found with this email.';
export const verificationFailedText = 'Verification failed. Please try again.';
// The sign-up is confirmed but the pool holds a password we no longer know:
// a reset code, mailed now, finishes the sign-in.
export const confirmedNeedsResetText = 'Your email is confirmed. We sent you a new code to finish signing in.';

// Waits before the second and the third password try.
export const passwordRetryWaitsMs = [500, 1_200] as const;

const passwordAlphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*';
const passwordRandomLength = 20;
// One of each class the pool's policy asks for.
const passwordTail = 'Qk7#';
const shortestUsablePassword = 12;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The address as sent and stored: trimmed, lower case.
export function typedAddress(email: string): string {
  return email.trim().toLowerCase();
}

// 20 characters drawn uniformly from the 70, then the fixed tail.
export function generatePassword(): string {
  const password = randomText(passwordAlphabet, passwordRandomLength);
  return password + passwordTail;
}

function textField(answer: unknown, name: string): string | null {
  const value = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>)[name] : undefined;
  return typeof value === 'string' && value !== '' ? value : null;
}

async function jsonOf(response: Response): Promise<unknown> {
  return JSON.parse(await response.text());
}

function dropBody(response: Response): void {
  void response.body?.cancel().catch(() => {});
}

interface PasswordSignInResult {
  AuthenticationResult?: { IdToken?: unknown; AccessToken?: unknown; RefreshToken?: unknown };
}

export class EmailSignIn implements EmailSignInRoute {
  // The current Cognito attempt; in memory only.
  tempPassword = '';
  isNewUser = false;
  verifyInFlight = false;
  consumedCode: string | null = null;
  // Whether the pool holds `tempPassword` for the new account being confirmed.
  #poolHasTempPassword = false;
  // Passwords of sign-ups not yet confirmed, by address, kept for the page's
  // life: a second code request for such an address must not replace them.
  readonly #pendingSignUpPasswords = new Map<string, string>();
  readonly #steps: SignInSteps;

  constructor(steps: SignInSteps) {
    this.#steps = steps;
  }

  async tryQuickAuth(email: string): Promise<boolean> {
    const provider = getAuthProvider();
    if (provider === 'native') return false;
    const address = typedAddress(email);
    try {
      const path = provider === 'workos' ? '/api/auth/workos/quick-auth' : '/api/auth/quick-auth';
      const response = await postJson(`${apiConfig.baseUrl}${path}`, { email: address });
      if (response.status !== 200) {
        dropBody(response);
        return false;
      }
      const answer = await jsonOf(response);
      if ((answer as { requires_otp?: unknown } | null)?.requires_otp === true) return false;
      const accessToken = textField(answer, 'access_token');
      const idToken = provider === 'workos' ? accessToken : textField(answer, 'id_token');
      if (accessToken === null || idToken === null) return false;
      await this.#steps.completeSignIn(
        { idToken, accessToken, refreshToken: textField(answer, 'refresh_token'), email: address },
        { authMethod: 'quick', enableAutostart: true },
      );
      return true;
    } catch {
      return false;
    }
  }

  async sendCode(email: string): Promise<void> {
    const address = typedAddress(email);
    if (getAuthProvider() !== 'cognito') {
      const response = await postJson(`${otpBaseUrl()}/otp/send`, { email: address });
      dropBody(response);
      if (!response.ok) throw new CognitoError('REQUEST_FAILED', sendCodeFailedText);
      this.isNewUser = false;
      return;
    }

    this.tempPassword = generatePassword();
    this.consumedCode = null;
    try {
      await this.#cognito('ForgotPassword', { Username: address });
      this.isNewUser = false;
    } catch (failure) {
      if (isCognitoError(failure, 'USER_NOT_FOUND')) {
        await this.#cognito('SignUp', {
          Username: address,
          Password: this.tempPassword,
          UserAttributes: [{ Name: 'email', Value: address }],
        });
        this.#pendingSignUpPasswords.set(address, this.tempPassword);
        this.#poolHasTempPassword = true;
        this.isNewUser = true;
      } else if (isCognitoError(failure, 'USER_NOT_CONFIRMED')) {
        await this.#cognito('ResendConfirmationCode', { Username: address });
        const kept = this.#pendingSignUpPasswords.get(address);
        if (kept !== undefined) this.tempPassword = kept;
        this.#poolHasTempPassword = kept !== undefined;
        this.isNewUser = true;
      } else {
        throw failure;
      }
    }
  }

  // A second check while one runs (a click and the automatic submission) does nothing.
  async verifyCode(email: string, code: string): Promise<void> {
    if (this.verifyInFlight) return;
    this.verifyInFlight = true;
    try {
      const address = typedAddress(email);
      if (getAuthProvider() === 'cognito') await this.#verifyWithPool(address, code);
      else await this.#verifyOneTimeCode(address, code);
    } finally {
      this.verifyInFlight = false;
    }
  }

  async resendCode(email: string): Promise<void> {
    this.consumedCode = null;
    if (getAuthProvider() !== 'cognito') return this.sendCode(email);
    const address = typedAddress(email);
    await this.#cognito(this.isNewUser ? 'ResendConfirmationCode' : 'ForgotPassword', { Username: address });
  }

  async #verifyOneTimeCode(address: string, code: string): Promise<void> {
    const response = await postJson(`${otpBaseUrl()}/otp/verify`, { email: address, code: code.trim() });
    if (!response.ok) {
      dropBody(response);
      if (response.status === 401) throw new CognitoError('AUTHENTICATION_FAILED', invalidOtpText);
      if (response.status === 404) throw new CognitoError('USER_NOT_FOUND', noAccountText);
      throw new CognitoError('AUTHENTICATION_FAILED', verificationFailedText);
    }
    const answer = await jsonOf(response);
    const accessToken = textField(answer, 'access_token');
    if (accessToken === null) throw new CognitoError('AUTHENTICATION_FAILED');
    await this.#steps.completeSignIn(
      { idToken: accessToken, accessToken, refreshToken: textField(answer, 'refresh_token'), email: address },
      { enableAutostart: true },
    );
  }

  async #verifyWithPool(address: string, code: string): Promise<void> {
    const cleanCode = code.replace(/\s/g, '');
    // The pool took this code already; only the password sign-in failed.
    if (cleanCode === this.consumedCode) {
      await this.#authenticateWithRetry(address);
      await this.#steps.enableAutostart();
      return;
    }
    if (this.tempPassword.length < shortestUsablePassword) {
      this.tempPassword = generatePassword();
      this.#poolHasTempPassword = false;
    }
    if (this.isNewUser) {
      await this.#cognito('ConfirmSignUp', { Username: address, ConfirmationCode: cleanCode });
      this.#pendingSignUpPasswords.delete(address);
      if (!this.#poolHasTempPassword) await this.#finishThroughReset(address);
    } else {
      await this.#cognito('ConfirmForgotPassword', { Username: address, ConfirmationCode: cleanCode, Password: this.tempPassword });
    }
    this.consumedCode = cleanCode;
    await this.#authenticateWithRetry(address);
    await this.#steps.enableAutostart();
  }

  // The account is confirmed now, so the pool can reset it: the user's next
  // code sets `tempPassword` and signs in.
  async #finishThroughReset(address: string): Promise<never> {
    await this.#cognito('ForgotPassword', { Username: address });
    this.isNewUser = false;
    this.consumedCode = null;
    throw new CognitoError('AUTHENTICATION_FAILED', confirmedNeedsResetText);
  }

  // The pool may not take a fresh password at once: three tries, at 0, +500 and +1,200 ms.
  async #authenticateWithRetry(address: string): Promise<void> {
    for (let attempt = 0; ; attempt += 1) {
      try {
        await this.#cognitoAuthenticate(address);
        return;
      } catch (failure) {
        if (!isCognitoError(failure, 'NOT_AUTHORIZED') || attempt >= passwordRetryWaitsMs.length) throw failure;
        await wait(passwordRetryWaitsMs[attempt]);
      }
    }
  }

  async #cognitoAuthenticate(address: string): Promise<void> {
    const answer = await this.#cognito<PasswordSignInResult>('InitiateAuth', {
      AuthFlow: 'USER_PASSWORD_AUTH',
      AuthParameters: { USERNAME: address, PASSWORD: this.tempPassword },
    });
    const result = answer?.AuthenticationResult;
    const idToken = textField(result, 'IdToken');
    const accessToken = textField(result, 'AccessToken');
    if (idToken === null || accessToken === null) throw new CognitoError('AUTHENTICATION_FAILED');
    await this.#steps.completeSignIn(
      { idToken, accessToken, refreshToken: textField(result, 'RefreshToken'), email: address },
      { authMethod: 'email', enableAutostart: false },
    );
  }

  #cognito<T = unknown>(action: Parameters<SignInSteps['cognitoRequest']>[0], fields: Record<string, unknown>): Promise<T> {
    return this.#steps.cognitoRequest<T>(action, { ClientId: cognitoConfig.clientId, ...fields });
  }
}
