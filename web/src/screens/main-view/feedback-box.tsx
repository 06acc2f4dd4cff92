// The feedback box above the feed: a growing text area of at most 4,000
// UTF-16 units and its send button, and the glow that invites feedback.
import { clsx } from 'clsx';
import { SendHorizontal } from 'lucide-react';
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { trackEvent } from '../../services/analytics';
import { api } from '../../services/api';

export const feedbackMaxLength = 4_000;
export const feedbackMaxHeightPx = 96;
export const feedbackGlowMs = 2_000;
export const feedbackNotSentText = 'Feedback not sent. Please try again.';

// The glow and the function that (re)starts it.
export function useFeedbackGlow(): [glow: boolean, glowFeedback: () => void] {
  const [glow, setGlow] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const glowFeedback = () => {
    clearTimeout(timer.current);
    setGlow(true);
    timer.current = setTimeout(() => setGlow(false), feedbackGlowMs);
  };
  return [glow, glowFeedback];
}

export function FeedbackBox({ glow }: { glow: boolean }) {
  const [text, setText] = useState('');
  const [notSent, setNotSent] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const hasText = text.trim() !== '';

  // The area takes the height of its content, up to its limit.
  useEffect(() => {
    const element = area.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = `${Math.min(element.scrollHeight, feedbackMaxHeightPx)}px`;
  }, [text]);

  const onChange = (event: ChangeEvent<HTMLTextAreaElement>) => {
    setText(event.target.value.slice(0, feedbackMaxLength));
    setNotSent(false);
  };

  const send = async () => {
    if (!hasText) return;
    const sent = text;
    setText('');
    setNotSent(false);
    try {
      await api.feedback.report(sent, 'home');
    } catch {
      // Put the text back unless the user has started a new one.
      setText((current) => (current === '' ? sent : current));
      setNotSent(true);
      return;
    }
    trackEvent('Feedback Sent', { source: 'system_tray', platform: 'windows' });
  };

  return (
    <div className="px-3 pt-3">
      {/* One box and one text area throughout: the glow's class coming on starts its animation anew. */}
      <div
        data-testid="feedback-box"
        className={clsx(
          'flex items-end gap-2 rounded-[4px] border border-dashed border-border bg-white p-2 shadow-card focus-within:border-primary',
          glow && 'feedback-glow',
        )}
      >
        <textarea
          ref={area}
          rows={1}
          value={text}
          maxLength={feedbackMaxLength}
          onChange={onChange}
          placeholder="Write feedback to the team..."
          aria-label="Feedback to the team"
          className="max-h-[96px] min-h-0 flex-1 resize-none bg-transparent text-sm outline-none"
        />
        <button
          type="button"
          aria-label="Send feedback"
          disabled={!hasText}
          onClick={() => void send()}
          className={clsx(
            'flex size-7 shrink-0 items-center justify-center rounded-[4px]',
            hasText ? 'bg-[rgb(42,35,42)] text-white shadow-[inset_0_1px_2px_rgba(0,0,0,0.3)]' : 'bg-muted text-muted-foreground',
          )}
        >
          <SendHorizontal aria-hidden="true" className="size-3.5" />
        </button>
      </div>
      {notSent && (
        <p role="alert" className="mt-1 text-xs text-destructive">
          {feedbackNotSentText}
        </p>
      )}
    </div>
  );
}
