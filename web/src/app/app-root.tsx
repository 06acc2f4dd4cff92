// The root component: wires the long-lived services together and chooses what
// fills the window (spinner, sign-in screen or main view).
import { LoaderCircle } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { authStore, useAuth, useOAuthCallbackListener } from '../auth';
import { getCurrentWindow } from '../native';
import { ensureNotificationPermission, getToastErrorCount, notificationSocket } from '../notifications';
import { NotificationView } from '../screens/main-view';
import { SignInScreen } from '../screens/sign-in';
import { trackEvent } from '../services/analytics';
import { updaterService } from '../services/updater';

function Spinner() {
  return (
    <div role="status" className="flex h-full items-center justify-center bg-white">
      <LoaderCircle aria-hidden="true" className="size-8 animate-spin text-primary" />
    </div>
  );
}

// Every close request reports the page's totals so far; the window only hides.
function useSessionSummaryOnClose(): void {
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let ended = false;
    getCurrentWindow()
      .onCloseRequested(() => {
        trackEvent('Session Summary', { ...notificationSocket.getSessionCounters(), toast_errors: getToastErrorCount() });
      })
      .then((stop) => {
        if (ended) stop();
        else unlisten = stop;
      })
      .catch(() => {});
    return () => {
      ended = true;
      unlisten?.();
    };
  }, []);
}

export function AppRoot() {
  const { isAuthenticated, isLoading } = useAuth();
  const appOpenedRecorded = useRef(false);
  const wasSignedIn = useRef(false);

  useEffect(() => {
    if (isLoading || appOpenedRecorded.current) return;
    appOpenedRecorded.current = true;
    trackEvent('App Opened', { platform: 'windows' });
  }, [isLoading]);

  useOAuthCallbackListener();

  // Before the first connect below, so the socket never connects without a token getter.
  useEffect(() => {
    notificationSocket.setTokenGetter(() => authStore.getIdToken());
    notificationSocket.setRefreshHandler(() => authStore.attemptRefresh());
    notificationSocket.setAuthFailureHandler(() => authStore.clearSession());
  }, []);

  useSessionSummaryOnClose();

  useEffect(() => updaterService.startAutoUpdate(), []);

  useEffect(() => {
    if (isAuthenticated && !wasSignedIn.current) {
      void notificationSocket.connect();
      ensureNotificationPermission().catch(() => {});
    } else if (!isAuthenticated && wasSignedIn.current) {
      notificationSocket.disconnect();
    }
    wasSignedIn.current = isAuthenticated;
  }, [isAuthenticated]);

  if (isLoading) return <Spinner />;
  return isAuthenticated ? <NotificationView /> : <SignInScreen />;
}
