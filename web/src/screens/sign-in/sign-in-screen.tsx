// The window's content while signed out: the address (or Google, Apple), then
// the six-digit code. Every sign-in operation is the auth store's; the screen
// keeps only what the user types, the step, a busy flag, the resend cool-down
// and its own error line.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '../../auth';
import { reportException } from '../../services/analytics';
import { authErrorMessage } from './auth-error-message';
import { CodeStep } from './code-step';
import { EmailStep } from './email-step';
import { texts } from './texts';

type Step = 'email' | 'code';

const resendCooldownSeconds = 60;
const autoSubmitDelayMs = 300;
const codeLength = 6;
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function SignInScreen() {
  const { error, tryQuickAuth, sendCode, verifyCode, resendCode, signInWithGoogle, signInWithApple, clearError } = useAuth();
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [step, setStep] = useState<Step>('email');
  const [submitting, setSubmitting] = useState(false);
  const [cooldown, setCooldown] = useState(0);
  const [screenError, setScreenError] = useState<string | null>(null);
  const lastAutomaticCode = useRef('');

  const cooling = cooldown > 0;
  useEffect(() => {
    if (!cooling) return;
    const tick = setInterval(() => setCooldown((seconds) => Math.max(0, seconds - 1)), 1000);
    return () => clearInterval(tick);
  }, [cooling]);

  const send = async () => {
    const trimmed = email.trim();
    if (!trimmed) return;
    if (!emailPattern.test(trimmed)) {
      setScreenError(texts.invalidEmail);
      return;
    }
    setScreenError(null);
    setSubmitting(true);
    clearError();
    try {
      if (await tryQuickAuth(email)) return;
      await sendCode(email);
      setStep('code');
      setCooldown(resendCooldownSeconds);
    } catch (failure) {
      setScreenError(authErrorMessage(failure, texts.sendFailed));
    } finally {
      setSubmitting(false);
    }
  };

  const check = useCallback(
    async (value: string) => {
      if (value.length < codeLength) return;
      setSubmitting(true);
      setScreenError(null);
      clearError();
      try {
        await verifyCode(email, value);
      } catch (failure) {
        setScreenError(authErrorMessage(failure, texts.verifyFailed));
      } finally {
        setSubmitting(false);
      }
    },
    [email, verifyCode, clearError],
  );

  // The sixth digit submits by itself, once per code: after a failure the
  // same digits go again only by the button or Enter.
  useEffect(() => {
    if (step !== 'code' || submitting || !/^\d{6}$/.test(code) || code === lastAutomaticCode.current) return;
    const timer = setTimeout(() => {
      lastAutomaticCode.current = code;
      void check(code);
    }, autoSubmitDelayMs);
    return () => clearTimeout(timer);
  }, [step, code, submitting, check]);

  const resend = async () => {
    if (cooldown > 0) return;
    setScreenError(null);
    clearError();
    try {
      await resendCode(email);
      setCooldown(resendCooldownSeconds);
    } catch (failure) {
      setScreenError(authErrorMessage(failure, texts.sendFailed));
    }
  };

  const back = () => {
    setStep('email');
    setCode('');
    setScreenError(null);
    clearError();
  };

  const signInWith = (provider: 'google' | 'apple') => {
    const start = provider === 'google' ? signInWithGoogle : signInWithApple;
    start().catch((failure: unknown) => reportException(failure, { source: 'oauth_sign_in', provider }));
  };

  const errorText = screenError ?? error;

  return (
    <div className="flex h-full flex-col bg-white">
      <header className="px-6 pt-6 pb-4 text-center">
        <img src="/talvexia-lockup.svg" alt="Talvexia" className="mx-auto h-8" />
        <p className="mt-2 text-sm text-muted-foreground">{step === 'email' ? texts.emailSubtitle : texts.codeSubtitle}</p>
      </header>
      <main className="flex flex-1 flex-col gap-4 px-6 pb-6">
        {step === 'email' ? (
          <EmailStep
            email={email}
            onEmailChange={(value) => {
              setEmail(value);
              setScreenError(null);
            }}
            error={errorText}
            submitting={submitting}
            onSend={() => void send()}
            onGoogle={() => signInWith('google')}
            onApple={() => signInWith('apple')}
          />
        ) : (
          <CodeStep
            email={email}
            code={code}
            onCodeChange={(value) => setCode(value.replace(/\D/g, '').slice(0, codeLength))}
            error={errorText}
            submitting={submitting}
            cooldown={cooldown}
            onCheck={() => void check(code)}
            onResend={() => void resend()}
            onBack={back}
          />
        )}
      </main>
    </div>
  );
}
