// Pieces both steps share.
import { ArrowRight, LoaderCircle } from 'lucide-react';
import type { KeyboardEvent, ReactNode } from 'react';
import { Button } from '../../ui';

export function FieldLabel({ htmlFor, children }: { htmlFor: string; children: ReactNode }) {
  return (
    <label htmlFor={htmlFor} className="font-mono text-xs tracking-wide uppercase">
      {children}
    </label>
  );
}

export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p role="alert" className="text-sm text-destructive">
      {text}
    </p>
  );
}

// The step's main button: its text with an arrow, or a spinner while the step's operation runs.
export function StepButton({ label, submitting, disabled, onClick }: { label: string; submitting: boolean; disabled: boolean; onClick: () => void }) {
  return (
    <Button className="w-full" disabled={disabled} onClick={onClick}>
      {submitting ? (
        <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
      ) : (
        <>
          {label}
          <ArrowRight aria-hidden="true" className="size-4" />
        </>
      )}
    </Button>
  );
}

export function onEnter(action: () => void) {
  return (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') action();
  };
}
