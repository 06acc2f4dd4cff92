// The front end's start-up sequence: the feed's head start on a stored
// session, analytics, the toast click listener, the toast identity, then the
// root inside the render-error boundary.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { authStore } from '../auth';
import { commands } from '../native';
import { listenForNotificationClicks } from '../notifications';
import { firstPageHeadStart } from '../screens/feed';
import { initAnalytics } from '../services/analytics';
import { AppRoot } from './app-root';
import { ErrorBoundary } from './error-boundary';

export function startUp(rootElement: HTMLElement): void {
  // The feed's first page leaves before the main view's first rendering and
  // layout; one that no view took is dropped once the user is signed out.
  authStore.holdStoredSignInFor(() => firstPageHeadStart.start());
  authStore.subscribe((state) => {
    if (!state.isAuthenticated && !state.isLoading) firstPageHeadStart.drop();
  });
  initAnalytics();
  listenForNotificationClicks();
  // Without it toasts still show, only under an unregistered name.
  commands.initNotificationSystem().catch(() => {});
  createRoot(rootElement).render(
    <StrictMode>
      <ErrorBoundary>
        <AppRoot />
      </ErrorBoundary>
    </StrictMode>,
  );
}
