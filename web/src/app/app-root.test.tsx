// The root and the render-error boundary over stand-ins of the services they
// wire: what fills the window, "App Opened", the socket's handlers and its
// connect and disconnect, the close request's summary, the automatic updates,
// and the recovery screen.
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode, useSyncExternalStore } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../native/testing/fake-native';
import { AppRoot } from './app-root';
import { ErrorBoundary, errorBoundarySource } from './error-boundary';

const hoisted = vi.hoisted(() => {
  const log: string[] = [];
  const auth = {
    state: { isLoading: true, isAuthenticated: false },
    listeners: new Set<() => void>(),
    set(next: { isLoading?: boolean; isAuthenticated?: boolean }) {
      auth.state = { ...auth.state, ...next };
      for (const listener of [...auth.listeners]) listener();
    },
  };
  return {
    log,
    auth,
    viewThrows: null as unknown,
    counters: { ws_reconnects: 0, ws_auth_failures: 0 },
    toastErrors: 0,
    permission: () => Promise.resolve(true) as Promise<boolean>,
    handlers: {} as Record<string, () => unknown>,
  };
});

vi.mock('../auth', () => ({
  authStore: {
    getIdToken: () => (hoisted.log.push('getIdToken'), Promise.resolve('token')),
    attemptRefresh: () => (hoisted.log.push('attemptRefresh'), Promise.resolve(true)),
    clearSession: () => (hoisted.log.push('clearSession'), Promise.resolve()),
  },
  useAuth: () =>
    useSyncExternalStore(
      (listener) => {
        hoisted.auth.listeners.add(listener);
        return () => hoisted.auth.listeners.delete(listener);
      },
      () => hoisted.auth.state,
    ),
  useOAuthCallbackListener: () => {},
}));
vi.mock('../notifications', () => ({
  notificationSocket: {
    setTokenGetter: (f: () => unknown) => (hoisted.log.push('setTokenGetter'), (hoisted.handlers.token = f)),
    setRefreshHandler: (f: () => unknown) => (hoisted.log.push('setRefreshHandler'), (hoisted.handlers.refresh = f)),
    setAuthFailureHandler: (f: () => unknown) => (hoisted.log.push('setAuthFailureHandler'), (hoisted.handlers.failure = f)),
    connect: () => (hoisted.log.push('connect'), Promise.resolve()),
    disconnect: () => void hoisted.log.push('disconnect'),
    getSessionCounters: () => ({ ...hoisted.counters }),
  },
  ensureNotificationPermission: () => (hoisted.log.push('ensureNotificationPermission'), hoisted.permission()),
  getToastErrorCount: () => hoisted.toastErrors,
}));
vi.mock('../services/updater', () => ({
  updaterService: {
    startAutoUpdate: () => (hoisted.log.push('startAutoUpdate'), () => void hoisted.log.push('stopAutoUpdate')),
  },
}));
vi.mock('../services/analytics', () => ({
  trackEvent: vi.fn(),
  reportException: vi.fn(),
}));
vi.mock('../screens/main-view', () => ({
  NotificationView: () => {
    if (hoisted.viewThrows !== null) throw hoisted.viewThrows;
    return <p>main view</p>;
  },
}));
vi.mock('../screens/sign-in', () => ({ SignInScreen: () => <p>sign-in screen</p> }));

const { trackEvent, reportException } = vi.mocked(await import('../services/analytics'));

const closeRequested = 'talvexia://close-requested';
let native: FakeNative;

const eventsNamed = (name: string) => trackEvent.mock.calls.filter(([event]) => event === name).map(([, properties]) => properties);
const logged = (entry: string) => hoisted.log.filter((e) => e === entry).length;
const signIn = (isAuthenticated: boolean) => act(() => hoisted.auth.set({ isAuthenticated }));

function renderRoot() {
  return render(
    <StrictMode>
      <ErrorBoundary>
        <AppRoot />
      </ErrorBoundary>
    </StrictMode>,
  );
}

beforeEach(() => {
  native = installFakeNative().refuse('plugin:window|destroy', 'Command plugin:window|destroy not allowed');
  hoisted.log.length = 0;
  hoisted.auth.state = { isLoading: true, isAuthenticated: false };
  hoisted.viewThrows = null;
  hoisted.counters = { ws_reconnects: 0, ws_auth_failures: 0 };
  hoisted.toastErrors = 0;
  hoisted.permission = () => Promise.resolve(true);
  trackEvent.mockClear();
  reportException.mockClear();
});

afterEach(() => {
  native.uninstall();
});

describe('what fills the window', () => {
  it('shows the spinner until the stored session is checked, then the sign-in screen or the main view', async () => {
    renderRoot();
    expect(screen.getByRole('status')).toHaveClass('bg-white');
    expect(screen.queryByText('sign-in screen')).toBeNull();

    act(() => hoisted.auth.set({ isLoading: false }));
    expect(screen.getByText('sign-in screen')).toBeInTheDocument();
    expect(screen.queryByRole('status')).toBeNull();

    signIn(true);
    expect(screen.getByText('main view')).toBeInTheDocument();
    signIn(false);
    expect(screen.getByText('sign-in screen')).toBeInTheDocument();
  });

  it('sends "App Opened" once the check has finished, once per page under strict mode and later loading', () => {
    renderRoot();
    expect(eventsNamed('App Opened')).toEqual([]);
    act(() => hoisted.auth.set({ isLoading: false }));
    act(() => hoisted.auth.set({ isLoading: true }));
    act(() => hoisted.auth.set({ isLoading: false, isAuthenticated: true }));
    expect(eventsNamed('App Opened')).toEqual([{ platform: 'windows' }]);
  });
});

describe('the notification socket', () => {
  it('gets the auth store as its token getter, refresher and failure handler before its first connect', async () => {
    hoisted.auth.state = { isLoading: false, isAuthenticated: true };
    renderRoot();
    const firstConnect = hoisted.log.indexOf('connect');
    expect(firstConnect).toBeGreaterThan(-1);
    for (const setter of ['setTokenGetter', 'setRefreshHandler', 'setAuthFailureHandler']) {
      expect(hoisted.log.indexOf(setter)).toBeGreaterThan(-1);
      expect(hoisted.log.indexOf(setter)).toBeLessThan(firstConnect);
    }
    await expect(hoisted.handlers.token()).resolves.toBe('token');
    await hoisted.handlers.refresh();
    await hoisted.handlers.failure();
    expect(hoisted.log.slice(-3)).toEqual(['getIdToken', 'attemptRefresh', 'clearSession']);
  });

  it('connects and asks for permission at each sign-in, once under strict mode, and disconnects at each sign-out', () => {
    hoisted.auth.state = { isLoading: false, isAuthenticated: false };
    renderRoot();
    expect(logged('connect') + logged('disconnect')).toBe(0);

    signIn(true);
    expect(hoisted.log.filter((e) => ['connect', 'ensureNotificationPermission', 'disconnect'].includes(e))).toEqual([
      'connect',
      'ensureNotificationPermission',
    ]);
    signIn(false);
    signIn(true);
    expect(hoisted.log.filter((e) => ['connect', 'ensureNotificationPermission', 'disconnect'].includes(e))).toEqual([
      'connect',
      'ensureNotificationPermission',
      'disconnect',
      'connect',
      'ensureNotificationPermission',
    ]);
  });

  it('leaves no unhandled rejection when the permission request fails', async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      hoisted.permission = () => Promise.reject(new Error('permission query failed'));
      hoisted.auth.state = { isLoading: false, isAuthenticated: true };
      renderRoot();
      expect(logged('ensureNotificationPermission')).toBe(1);
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(unhandled).not.toHaveBeenCalled();
      expect(screen.getByText('main view')).toBeInTheDocument();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });
});

describe('the window\'s close request', () => {
  it('sends one "Session Summary" with the totals so far per request, and the window is not destroyed by the page', async () => {
    hoisted.auth.state = { isLoading: false, isAuthenticated: true };
    const view = renderRoot();
    await vi.waitFor(() => expect(native.listenerCount(closeRequested)).toBe(1));

    hoisted.counters = { ws_reconnects: 2, ws_auth_failures: 1 };
    hoisted.toastErrors = 3;
    native.emit(closeRequested);
    hoisted.counters = { ws_reconnects: 4, ws_auth_failures: 1 };
    native.emit(closeRequested);
    await vi.waitFor(() => expect(eventsNamed('Session Summary')).toHaveLength(2));
    expect(eventsNamed('Session Summary')).toEqual([
      { ws_reconnects: 2, ws_auth_failures: 1, toast_errors: 3 },
      { ws_reconnects: 4, ws_auth_failures: 1, toast_errors: 3 },
    ]);
    // The socket stays as it was.
    expect(logged('disconnect')).toBe(0);

    view.unmount();
    expect(native.listenerCount(closeRequested)).toBe(0);
  });

  it('goes on without a summary when the subscription is refused', async () => {
    native.refuse('plugin:event|listen', 'Command plugin:event|listen not allowed');
    hoisted.auth.state = { isLoading: false, isAuthenticated: false };
    renderRoot();
    await vi.waitFor(() => expect(native.callsOf('plugin:event|listen')).toHaveLength(2));
    await vi.waitFor(() => expect(native.listenerCount(closeRequested)).toBe(0));
    native.emit(closeRequested);
    expect(eventsNamed('Session Summary')).toEqual([]);
    expect(screen.getByText('sign-in screen')).toBeInTheDocument();
  });
});

describe('the automatic updates', () => {
  it('run while the root is shown and stop when it goes', () => {
    const view = renderRoot();
    // Strict mode's second set-up starts them anew after stopping the first.
    expect(hoisted.log.filter((e) => e.endsWith('AutoUpdate'))).toEqual(['startAutoUpdate', 'stopAutoUpdate', 'startAutoUpdate']);
    view.unmount();
    expect(hoisted.log.filter((e) => e.endsWith('AutoUpdate')).at(-1)).toBe('stopAutoUpdate');
  });
});

describe('a rendering error', () => {
  it.each([
    ['an error', new Error('view broke')],
    ['a value that is no error', 'just a text'],
  ])('brings up the recovery screen and one report for %s', async (_, thrown) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    hoisted.auth.state = { isLoading: false, isAuthenticated: false };
    renderRoot();
    hoisted.viewThrows = thrown;
    signIn(true);

    expect(screen.getByRole('heading', { name: 'Something went wrong' })).toBeInTheDocument();
    expect(screen.getByText("We've reported this to the team. Click below to try again; your session is intact.")).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Reload window' })).toBeInTheDocument();
    expect(reportException).toHaveBeenCalledTimes(1);
    const [reported, context] = reportException.mock.calls[0];
    expect(reported).toBe(thrown);
    expect(context).toEqual({ component_stack: expect.stringContaining('NotificationView'), source: errorBoundarySource, surface: 'windows_app' });
    // The root went away: its updates stopped; the socket was left as it was.
    expect(hoisted.log.at(-1)).toBe('stopAutoUpdate');
    expect(logged('disconnect')).toBe(0);
  });

  it('"Try again" renders the application anew without reloading: "App Opened", updates and connect once more', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    hoisted.auth.state = { isLoading: false, isAuthenticated: false };
    renderRoot();
    hoisted.viewThrows = new Error('view broke');
    signIn(true);
    expect(screen.getByRole('button', { name: 'Try again' })).toBeInTheDocument();
    expect(eventsNamed('App Opened')).toHaveLength(1);
    hoisted.log.length = 0;

    hoisted.viewThrows = null;
    await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.getByText('main view')).toBeInTheDocument();
    expect(eventsNamed('App Opened')).toHaveLength(2);
    expect(logged('connect')).toBe(1);
    expect(logged('ensureNotificationPermission')).toBe(1);
    expect(hoisted.log.at(-1)).toBe('startAutoUpdate');
  });

  it('"Reload window" reloads the page', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    hoisted.auth.state = { isLoading: false, isAuthenticated: true };
    hoisted.viewThrows = new Error('view broke');
    const reload = vi.fn();
    const location = window.location;
    Object.defineProperty(window, 'location', { configurable: true, value: { ...location, reload } });
    try {
      renderRoot();
      await userEvent.click(screen.getByRole('button', { name: 'Reload window' }));
      expect(reload).toHaveBeenCalledTimes(1);
    } finally {
      Object.defineProperty(window, 'location', { configurable: true, value: location });
    }
  });
});
