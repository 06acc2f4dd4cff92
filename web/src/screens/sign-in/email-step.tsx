import { Mail } from 'lucide-react';
import { Button, Input } from '../../ui';
import { ErrorLine, FieldLabel, StepButton, onEnter } from './parts';
import { AppleLogo, GoogleLogo } from './provider-logos';
import { texts } from './texts';

export interface EmailStepProps {
  email: string;
  onEmailChange: (email: string) => void;
  error: string | null;
  submitting: boolean;
  onSend: () => void;
  onGoogle: () => void;
  onApple: () => void;
}

export function EmailStep({ email, onEmailChange, error, submitting, onSend, onGoogle, onApple }: EmailStepProps) {
  return (
    <>
      <div className="flex flex-col gap-1.5">
        <FieldLabel htmlFor="sign-in-email">{texts.emailLabel}</FieldLabel>
        <div className="relative">
          <Mail aria-hidden="true" className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
          <Input
            id="sign-in-email"
            type="email"
            placeholder={texts.emailPlaceholder}
            maxLength={254}
            value={email}
            disabled={submitting}
            className="pl-10"
            onChange={(event) => onEmailChange(event.target.value)}
            onKeyDown={onEnter(onSend)}
          />
        </div>
      </div>
      <ErrorLine text={error} />
      <StepButton label={texts.continueWithEmail} submitting={submitting} disabled={submitting || !email.trim()} onClick={onSend} />
      <div className="flex items-center gap-3">
        <div className="h-px flex-1 bg-border" />
        <span className="font-mono text-xs font-medium text-muted-foreground uppercase">{texts.divider}</span>
        <div className="h-px flex-1 bg-border" />
      </div>
      <Button variant="outline" className="w-full" disabled={submitting} onClick={onGoogle}>
        <GoogleLogo />
        {texts.continueWithGoogle}
      </Button>
      <Button
        className="w-full bg-[rgb(42,35,42)] hover:bg-[rgb(42,35,42)] hover:opacity-85"
        disabled={submitting}
        onClick={onApple}
      >
        <AppleLogo />
        {texts.continueWithApple}
      </Button>
    </>
  );
}
