import { ArrowLeft } from 'lucide-react';
import { Input } from '../../ui';
import { ErrorLine, FieldLabel, StepButton, onEnter } from './parts';
import { texts } from './texts';

export interface CodeStepProps {
  email: string;
  code: string;
  onCodeChange: (code: string) => void;
  error: string | null;
  submitting: boolean;
  cooldown: number;
  onCheck: () => void;
  onResend: () => void;
  onBack: () => void;
}

export function CodeStep({ email, code, onCodeChange, error, submitting, cooldown, onCheck, onResend, onBack }: CodeStepProps) {
  return (
    <>
      <button type="button" className="flex items-center gap-1 self-start text-sm font-medium hover:text-primary" onClick={onBack}>
        <ArrowLeft aria-hidden="true" className="size-3" />
        {texts.backToEmail}
      </button>
      <div className="rounded-[4px] border border-border bg-muted p-3 text-sm">
        {texts.codeSentTo}
        <span className="font-semibold wrap-anywhere">{email}</span>
      </div>
      <div className="flex flex-col gap-1.5">
        <FieldLabel htmlFor="sign-in-code">{texts.codeLabel}</FieldLabel>
        <Input
          id="sign-in-code"
          type="text"
          placeholder={texts.codePlaceholder}
          maxLength={6}
          value={code}
          disabled={submitting}
          className="text-center font-mono text-xl tracking-[0.5em]"
          onChange={(event) => onCodeChange(event.target.value)}
          onKeyDown={onEnter(onCheck)}
        />
      </div>
      <ErrorLine text={error} />
      <StepButton label={texts.verifyCode} submitting={submitting} disabled={submitting || code.length < 6} onClick={onCheck} />
      <button
        type="button"
        className="w-full text-sm text-muted-foreground enabled:hover:text-foreground disabled:opacity-50"
        disabled={cooldown > 0}
        onClick={onResend}
      >
        {cooldown > 0 ? texts.resendIn(cooldown) : texts.resendReady}
      </button>
    </>
  );
}
