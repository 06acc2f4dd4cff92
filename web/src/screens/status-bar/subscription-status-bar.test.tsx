// The subscription strip's texts and its retry: disabled with a spinner until
// the check returns, a second press meeting the disabled button.
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { SubscriptionStatusBar } from './subscription-status-bar';

describe('SubscriptionStatusBar', () => {
  it('says what failed and offers a retry', () => {
    render(<SubscriptionStatusBar status="error" onRefresh={async () => {}} />);
    expect(screen.getByRole('status')).toHaveTextContent(
      "🔄Connection IssueCouldn't verify your subscription. This is likely a temporary issue.Retry",
    );
  });

  it('runs one refresh at a time and is ready again when it returns', async () => {
    let finish!: () => void;
    const onRefresh = vi.fn(() => new Promise<void>((done) => (finish = done)));
    const { container } = render(<SubscriptionStatusBar status="error" onRefresh={onRefresh} />);
    const retry = screen.getByRole('button', { name: 'Retry' });

    await userEvent.click(retry);
    expect(retry).toBeDisabled();
    expect(container.querySelector('svg.animate-spin')).not.toBeNull();
    await userEvent.click(retry);
    expect(onRefresh).toHaveBeenCalledTimes(1);

    await act(async () => finish());
    expect(retry).toBeEnabled();
    expect(container.querySelector('svg')).toBeNull();
    await userEvent.click(retry);
    expect(onRefresh).toHaveBeenCalledTimes(2);
  });
});
