// Whether the push banner may go: the user must once have obtained permission
// through its "Enable"; a check that finds permission gone takes that back.
import { useRef, useState } from 'react';
import { checkNotificationPermission, ensureNotificationPermission } from '../../notifications';
import { trackEvent } from '../../services/analytics';

export const confirmedGrantedKey = 'notificationsConfirmedGranted';

export interface PushPermission {
  // true, false, or null while unknown
  confirmed: boolean | null;
  // Checks now and each time the page becomes visible; yields the stop.
  watch(): () => void;
  enable(): Promise<void>;
}

export function usePushPermission(): PushPermission {
  const [confirmed, setConfirmed] = useState<boolean | null>(() => (localStorage.getItem(confirmedGrantedKey) === '1' ? true : null));
  const lastSeen = useRef<boolean | null>(null);

  const watch = () => {
    let live = true;
    const check = async () => {
      const granted = await checkNotificationPermission().catch(() => false);
      if (!live) return;
      if (granted) {
        if (localStorage.getItem(confirmedGrantedKey) === '1') setConfirmed(true);
      } else {
        setConfirmed(false);
        localStorage.removeItem(confirmedGrantedKey);
      }
      if (lastSeen.current !== granted) {
        lastSeen.current = granted;
        trackEvent('Notifications Permission Status', { granted });
      }
    };
    const onVisibility = () => {
      if (document.visibilityState === 'visible') void check();
    };
    void check();
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      live = false;
      document.removeEventListener('visibilitychange', onVisibility);
    };
  };

  const enable = async () => {
    let granted: boolean;
    try {
      granted = await ensureNotificationPermission();
    } catch {
      return;
    }
    setConfirmed(granted);
    if (granted) localStorage.setItem(confirmedGrantedKey, '1');
    trackEvent('Notifications Permission Prompt', { granted });
  };

  return { confirmed, watch, enable };
}
