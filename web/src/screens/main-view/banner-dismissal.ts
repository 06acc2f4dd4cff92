// A banner's dismissal: the time it was dismissed, kept in local storage, hides
// it for one hour; the test is made at each rendering.
import { useState } from 'react';

export const bannerDismissalMs = 3_600_000;

export function isBannerDismissed(dismissedAt: number, now: number): boolean {
  return dismissedAt > 0 && now - dismissedAt < bannerDismissalMs;
}

function storedTime(key: string): number {
  const stored = Number(localStorage.getItem(key));
  return Number.isFinite(stored) ? stored : 0;
}

export function useBannerDismissal(key: string): [dismissed: boolean, dismiss: () => void] {
  const [dismissedAt, setDismissedAt] = useState(() => storedTime(key));
  const dismiss = () => {
    const now = Date.now();
    localStorage.setItem(key, String(now));
    setDismissedAt(now);
  };
  return [isBannerDismissed(dismissedAt, Date.now()), dismiss];
}
