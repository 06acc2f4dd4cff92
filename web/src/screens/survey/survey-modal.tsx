// The service's yes-or-no question with an optional comment. Modal with no
// way out: it goes only when the answer is sent, or by "Skip" once sending
// has failed twice.
import { LoaderCircle } from 'lucide-react';
import { useState } from 'react';
import { api, type SurveyStatus } from '../../services/api';
import { Button, cn } from '../../ui';

type Answer = 'yes' | 'no';

const commentLimit = 2000;
const failuresBeforeSkip = 2;

const surveyTexts = {
  failed: 'Failed to submit. Please try again.',
  stillFailing: 'Still having trouble. You can skip for now.',
} as const;

const feedbackStep = {
  yes: {
    emoji: '🎉',
    heading: 'Good to hear.',
    line: "Any specific feedback you'd like to share? (optional)",
    placeholder: 'e.g., I like the real-time alerts.',
  },
  no: {
    emoji: '💬',
    heading: 'Thanks for letting us know',
    line: 'What could we do better? (optional)',
    placeholder: 'e.g., More job categories would help...',
  },
} as const;

// Every button of the dialog: DM Mono capitals.
const choiceClass = 'h-auto flex-1 py-3 font-mono text-sm font-semibold uppercase tracking-wider';
const outlineClass = 'bg-transparent hover:border-muted-foreground hover:bg-muted';

export interface SurveyModalProps {
  status: SurveyStatus;
  onComplete: () => void;
}

function Header({ emoji, heading, line }: { emoji: string; heading: string; line: string }) {
  return (
    <div className="flex flex-col items-center text-center">
      <div aria-hidden="true" className="mb-3 flex size-[3.5rem] items-center justify-center rounded-full bg-muted text-[1.5rem]">
        {emoji}
      </div>
      <h2 id="survey-modal-heading" className="text-[1.25rem] font-bold">
        {heading}
      </h2>
      <p className="mt-1 text-sm text-muted-foreground">{line}</p>
    </div>
  );
}

export function SurveyModal({ status, onComplete }: SurveyModalProps) {
  const [answer, setAnswer] = useState<Answer | null>(null);
  const [feedbackText, setFeedbackText] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [failures, setFailures] = useState(0);

  const submit = async () => {
    if (!answer) return;
    setSubmitting(true);
    setErrorMessage(null);
    try {
      await api.surveys.submit(answer, feedbackText.trim() || undefined);
    } catch {
      const count = failures + 1;
      setFailures(count);
      setErrorMessage(count >= failuresBeforeSkip ? surveyTexts.stillFailing : surveyTexts.failed);
      setSubmitting(false);
      return;
    }
    onComplete();
  };

  const step = answer && feedbackStep[answer];
  return (
    <div role="dialog" aria-modal="true" aria-labelledby="survey-modal-heading" className="fixed inset-0 z-50 flex items-center justify-center bg-black/40">
      <div className="w-full max-w-[24rem] rounded-[4px] border border-border bg-white p-6 shadow-card-hover">
        {!step ? (
          <>
            <Header emoji="📊" heading="Quick Question" line="We'd love your feedback to keep improving Talvexia." />
            <p className="mt-5 mb-6 text-center text-base font-semibold">{status.question}</p>
            <div className="flex gap-3">
              <Button className={choiceClass} onClick={() => setAnswer('yes')}>
                Yes
              </Button>
              <Button variant="outline" className={cn(choiceClass, outlineClass)} onClick={() => setAnswer('no')}>
                Not yet
              </Button>
            </div>
          </>
        ) : (
          <>
            <Header emoji={step.emoji} heading={step.heading} line={step.line} />
            <textarea
              aria-label="Feedback"
              placeholder={step.placeholder}
              value={feedbackText}
              maxLength={commentLimit}
              onChange={(event) => setFeedbackText(event.target.value.slice(0, commentLimit))}
              className="mt-5 h-[6rem] w-full resize-none rounded-[4px] border border-border bg-white p-3 text-sm focus:border-ring focus:ring-1 focus:ring-ring focus:outline-none"
            />
            <p className="mt-1 text-right text-xs text-muted-foreground">
              {feedbackText.length}/{commentLimit}
            </p>
            {errorMessage && (
              <div role="alert" className="mt-3 rounded-[4px] border border-destructive/20 bg-destructive/10 p-3 text-center text-sm text-destructive">
                {errorMessage}
              </div>
            )}
            <div className="mt-4 flex gap-3">
              {failures >= failuresBeforeSkip && (
                <Button variant="outline" className={cn(choiceClass, 'bg-transparent text-muted-foreground')} onClick={onComplete}>
                  Skip
                </Button>
              )}
              <Button className={choiceClass} disabled={submitting} onClick={() => void submit()}>
                {submitting ? (
                  <>
                    <LoaderCircle aria-hidden="true" className="size-[1rem] animate-spin" />
                    Submitting...
                  </>
                ) : (
                  'Submit'
                )}
              </Button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
