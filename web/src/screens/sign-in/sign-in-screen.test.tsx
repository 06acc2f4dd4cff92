import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UseAuth } from '../../auth';
import { CognitoError } from '../../auth/cognito';
import { SignInScreen } from './sign-in-screen';

const hoisted = vi.hoisted(() => ({ auth: null as unknown, reportException: vi.fn() }));
vi.mock('../../auth', () => ({ useAuth: () => hoisted.auth }));
vi.mock('../../services/analytics', () => ({ reportException: hoisted.reportException }));

const portMessage =
  'Another app on this computer is using port 3000, which Google/Apple sign-in needs. Close it and try again, or sign in with your email instead.';

function fakeAuth(changes: Partial<UseAuth> = {}): UseAuth {
  const auth: UseAuth = {
    isAuthenticated: false,
    isLoading: false,
    userEmail: null,
    idToken: null,
    error: null,
    subscriptionStatus: 'checking',
    isBeta: false,
    signInWithGoogle: vi.fn(async () => {}),
    signInWithApple: vi.fn(async () => {}),
    tryQuickAuth: vi.fn(async () => false),
    sendCode: vi.fn(async () => {}),
    verifyCode: vi.fn(async () => {}),
    resendCode: vi.fn(async () => {}),
    signOut: vi.fn(async () => {}),
    clearError: vi.fn(),
    checkSubscription: vi.fn(async () => {}),
    ...changes,
  };
  hoisted.auth = auth;
  return auth;
}

// A promise whose settling the test decides.
function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const user = () => userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const emailField = () => screen.getByLabelText('Email address');
const codeField = () => screen.getByLabelText('Verification code');
const errorLine = () => screen.queryByRole('alert')?.textContent ?? null;

async function openCodeStep(typist: ReturnType<typeof user>, address = 'ada@example.com') {
  render(<SignInScreen />);
  await typist.type(emailField(), address);
  await typist.click(screen.getByRole('button', { name: 'Continue with Email' }));
  await screen.findByText('Enter verification code');
}

beforeEach(() => {
  vi.useFakeTimers();
  // Testing Library drains its own zero-delay timer only under the Jest
  // global; give it that name for Vitest's clock.
  vi.stubGlobal('jest', { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
  hoisted.reportException.mockReset();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('email step', () => {
  it('keeps the continue button disabled for a blank address', async () => {
    const auth = fakeAuth();
    render(<SignInScreen />);
    const button = screen.getByRole('button', { name: 'Continue with Email' });
    expect(button).toBeDisabled();
    await user().type(emailField(), '   {Enter}');
    expect(button).toBeDisabled();
    expect(auth.tryQuickAuth).not.toHaveBeenCalled();
    expect(errorLine()).toBeNull();
  });

  it.each(['ada@example', 'ada example.com', 'ada@@example.com', '@example.com'])('refuses %j', async (address) => {
    const auth = fakeAuth();
    render(<SignInScreen />);
    await user().type(emailField(), `${address}{Enter}`);
    expect(errorLine()).toBe('Please enter a valid email address');
    expect(auth.tryQuickAuth).not.toHaveBeenCalled();
    expect(auth.sendCode).not.toHaveBeenCalled();
  });

  // The e-mail field itself drops surrounding blanks (as browsers do); the
  // screen lower-cases nothing: the operations get the address as entered.
  it('accepts an address with blanks around it and hands it over as entered', async () => {
    const auth = fakeAuth();
    await openCodeStep(user(), '  Ada@Example.com ');
    expect(auth.clearError).toHaveBeenCalled();
    expect(auth.tryQuickAuth).toHaveBeenCalledWith('Ada@Example.com');
    expect(auth.sendCode).toHaveBeenCalledWith('Ada@Example.com');
    expect(screen.getByText('Code sent to', { exact: false }).textContent).toBe('Code sent to Ada@Example.com');
  });

  it('never shows the code step after a quick sign-in', async () => {
    const auth = fakeAuth({ tryQuickAuth: vi.fn(async () => true) });
    render(<SignInScreen />);
    await user().type(emailField(), 'ada@example.com{Enter}');
    await wait(0);
    expect(auth.sendCode).not.toHaveBeenCalled();
    expect(screen.getByText('Sign in to your account')).toBeInTheDocument();
    expect(screen.queryByLabelText('Verification code')).toBeNull();
  });

  it('disables everything while a send runs and shows a spinner instead of the text', async () => {
    const sending = deferred();
    fakeAuth({ sendCode: vi.fn(() => sending.promise) });
    render(<SignInScreen />);
    await user().type(emailField(), 'ada@example.com{Enter}');
    expect(emailField()).toBeDisabled();
    expect(screen.queryByText('Continue with Email')).toBeNull();
    expect(screen.getByRole('button', { name: 'Continue with Google' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Continue with Apple' })).toBeDisabled();
    await act(async () => sending.resolve());
    expect(screen.getByText('Enter verification code')).toBeInTheDocument();
  });

  it('keeps the store error while the user types, until the next send clears it', async () => {
    const auth = fakeAuth({ error: portMessage });
    render(<SignInScreen />);
    expect(errorLine()).toBe(portMessage);
    await user().type(emailField(), 'ada@exa');
    expect(errorLine()).toBe(portMessage);
    expect(auth.clearError).not.toHaveBeenCalled();
    await user().type(emailField(), 'mple.com{Enter}');
    expect(auth.clearError).toHaveBeenCalledOnce();
  });

  it('drops its own error as soon as the address changes', async () => {
    fakeAuth();
    render(<SignInScreen />);
    await user().type(emailField(), 'ada@example{Enter}');
    expect(errorLine()).toBe('Please enter a valid email address');
    await user().type(emailField(), '.');
    expect(errorLine()).toBeNull();
  });

  it.each(['google', 'apple'] as const)('reports a %s sign-in that fails at the button and shows nothing', async (provider) => {
    const failure = new Error('bridge gone');
    const auth = fakeAuth({ signInWithGoogle: vi.fn(async () => Promise.reject(failure)), signInWithApple: vi.fn(async () => Promise.reject(failure)) });
    render(<SignInScreen />);
    await user().click(screen.getByRole('button', { name: provider === 'google' ? 'Continue with Google' : 'Continue with Apple' }));
    await wait(0);
    expect(provider === 'google' ? auth.signInWithGoogle : auth.signInWithApple).toHaveBeenCalledOnce();
    expect(hoisted.reportException).toHaveBeenCalledWith(failure, { source: 'oauth_sign_in', provider });
    expect(errorLine()).toBeNull();
  });
});

describe('error texts', () => {
  const sendDefault = 'Failed to send verification code. Please try again.';
  it.each([
    ['a sign-in error with its own text', new CognitoError('USER_NOT_CONFIRMED', 'User is disabled.'), 'User is disabled.'],
    ['a sign-in error without a text', new CognitoError('REQUEST_FAILED'), sendDefault],
    ['a plain error', new Error('TypeError: Failed to fetch'), sendDefault],
    ['a binding\'s plain text', 'error sending request for url', sendDefault],
  ])('a send failing with %s shows %j', async (_, failure, shown) => {
    fakeAuth({ sendCode: vi.fn(async () => Promise.reject(failure)) });
    render(<SignInScreen />);
    await user().type(emailField(), 'ada@example.com{Enter}');
    await wait(0);
    expect(errorLine()).toBe(shown);
    expect(screen.getByText('Sign in to your account')).toBeInTheDocument();
  });

  it.each([
    [new CognitoError('CODE_INVALID', 'Invalid verification code provided, please try again.'), 'Invalid verification code provided, please try again.'],
    [new CognitoError('CODE_INVALID'), 'Verification failed. Please try again.'],
    [new Error('Network error: connection refused'), 'Verification failed. Please try again.'],
  ])('a check failing with %o shows %j', async (failure, shown) => {
    fakeAuth({ verifyCode: vi.fn(async () => Promise.reject(failure)) });
    const typist = user();
    await openCodeStep(typist);
    await typist.type(codeField(), '123456{Enter}');
    await wait(0);
    expect(errorLine()).toBe(shown);
  });
});

describe('code field', () => {
  it.each([
    ['12ab 3', '123'],
    ['1-2-3-4-5', '12345'],
    ['abc', ''],
  ])('typing %j keeps %j', async (typed, kept) => {
    fakeAuth();
    const typist = user();
    await openCodeStep(typist);
    await typist.type(codeField(), typed);
    expect(codeField()).toHaveValue(kept);
  });

  it('keeps the first six digits of a pasted eight-digit code', async () => {
    const auth = fakeAuth();
    const typist = user();
    await openCodeStep(typist);
    await typist.click(codeField());
    await typist.paste('12345678');
    expect(codeField()).toHaveValue('123456');
    await wait(300);
    expect(auth.verifyCode).toHaveBeenCalledWith('ada@example.com', '123456');
  });

  it('a backspace before the automatic submission cancels it', async () => {
    const auth = fakeAuth();
    const typist = user();
    await openCodeStep(typist);
    await typist.type(codeField(), '123456');
    await wait(200);
    await typist.type(codeField(), '{Backspace}');
    expect(codeField()).toHaveValue('12345');
    await wait(1000);
    expect(auth.verifyCode).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Verify Code' })).toBeDisabled();
  });
});

describe('automatic submission', () => {
  it('submits the sixth digit 300 ms later, and the same code only once', async () => {
    const firstCheck = deferred();
    const auth = fakeAuth({
      verifyCode: vi.fn().mockReturnValueOnce(firstCheck.promise).mockRejectedValue(new CognitoError('CODE_INVALID', 'Wrong code.')),
    });
    const typist = user();
    await openCodeStep(typist);
    await typist.type(codeField(), '654321');
    await wait(299);
    expect(auth.verifyCode).not.toHaveBeenCalled();
    await wait(1);
    expect(auth.verifyCode).toHaveBeenCalledExactlyOnceWith('ada@example.com', '654321');
    expect(codeField()).toBeDisabled();
    await act(async () => firstCheck.reject(new CognitoError('CODE_INVALID', 'Wrong code.')));
    expect(errorLine()).toBe('Wrong code.');
    await wait(5000);
    expect(auth.verifyCode).toHaveBeenCalledOnce();
    // Only the button or Enter sends the same digits again.
    await typist.click(screen.getByRole('button', { name: 'Verify Code' }));
    await wait(5000);
    expect(auth.verifyCode).toHaveBeenCalledTimes(2);
    // A different code goes by itself again.
    await typist.type(codeField(), '{Backspace}0');
    await wait(300);
    expect(auth.verifyCode).toHaveBeenCalledTimes(3);
    expect(auth.verifyCode).toHaveBeenLastCalledWith('ada@example.com', '654320');
  });

  it('a press inside the 300 ms checks at once; its failure is followed by one automatic try', async () => {
    const auth = fakeAuth({ verifyCode: vi.fn(async () => Promise.reject(new CognitoError('CODE_INVALID'))) });
    const typist = user();
    await openCodeStep(typist);
    await typist.type(codeField(), '111111');
    await typist.click(screen.getByRole('button', { name: 'Verify Code' }));
    await wait(0);
    expect(auth.verifyCode).toHaveBeenCalledOnce();
    await wait(299);
    expect(auth.verifyCode).toHaveBeenCalledOnce();
    await wait(1);
    expect(auth.verifyCode).toHaveBeenCalledTimes(2);
    await wait(5000);
    expect(auth.verifyCode).toHaveBeenCalledTimes(2);
  });

  it('does not fire while a check runs, and the field is locked meanwhile', async () => {
    const checking = deferred();
    const auth = fakeAuth({ verifyCode: vi.fn(() => checking.promise) });
    const typist = user();
    await openCodeStep(typist);
    await typist.type(codeField(), '222222{Enter}');
    expect(codeField()).toBeDisabled();
    expect(screen.queryByText('Verify Code')).toBeNull();
    await wait(1000);
    expect(auth.verifyCode).toHaveBeenCalledOnce();
    await act(async () => checking.reject(new Error('offline')));
    expect(errorLine()).toBe('Verification failed. Please try again.');
    expect(codeField()).toBeEnabled();
  });
});

describe('resend and back', () => {
  it('counts the cool-down down each second, then resends and starts it again', async () => {
    const auth = fakeAuth();
    const typist = user();
    await openCodeStep(typist);
    const link = () => screen.getByRole('button', { name: /Resend/ });
    expect(link()).toHaveTextContent('Resend code in 60s');
    expect(link()).toBeDisabled();
    await wait(1000);
    expect(link()).toHaveTextContent('Resend code in 59s');
    await wait(58_000);
    expect(link()).toHaveTextContent('Resend code in 1s');
    await wait(1000);
    expect(link()).toHaveTextContent("Didn't receive a code? Resend");
    expect(link()).toBeEnabled();
    await typist.click(link());
    await wait(0);
    expect(auth.resendCode).toHaveBeenCalledExactlyOnceWith('ada@example.com');
    expect(link()).toHaveTextContent('Resend code in 60s');
  });

  it('a failed resend leaves the link ready at once and shows the default text', async () => {
    const auth = fakeAuth({ resendCode: vi.fn(async () => Promise.reject(new Error('503'))) });
    const typist = user();
    await openCodeStep(typist);
    await wait(60_000);
    await typist.click(screen.getByRole('button', { name: "Didn't receive a code? Resend" }));
    await wait(0);
    expect(auth.resendCode).toHaveBeenCalledOnce();
    expect(errorLine()).toBe('Failed to send verification code. Please try again.');
    expect(screen.getByRole('button', { name: "Didn't receive a code? Resend" })).toBeEnabled();
  });

  it('back keeps the address, empties the code and lets the cool-down run on', async () => {
    const auth = fakeAuth();
    const typist = user();
    await openCodeStep(typist);
    await typist.type(codeField(), '12');
    await wait(10_000);
    await typist.click(screen.getByRole('button', { name: 'Back to email' }));
    expect(emailField()).toHaveValue('ada@example.com');
    expect(auth.clearError).toHaveBeenCalledTimes(2);
    await wait(5_000);
    await typist.click(screen.getByRole('button', { name: 'Continue with Email' }));
    await screen.findByText('Enter verification code');
    // A new send starts a fresh cool-down; the old one had counted on meanwhile.
    expect(codeField()).toHaveValue('');
    expect(screen.getByRole('button', { name: /Resend/ })).toHaveTextContent('Resend code in 60s');
  });
});
