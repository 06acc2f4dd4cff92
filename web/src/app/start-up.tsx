// The front end's start-up sequence: analytics, the toast click listener, the
// toast identity, then the root inside the render-error boundary.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { commands } from '../native';
import { listenForNotificationClicks } from '../notifications';
import { initAnalytics } from '../services/analytics';
import { AppRoot } from './app-root';
import { ErrorBoundary } from './error-boundary';

export function startUp(rootElement: HTMLElement): void {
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
