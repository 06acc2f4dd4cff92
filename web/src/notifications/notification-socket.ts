// The page's one connection to the product service's notification WebSocket:
// keeps it open while signed in, pings and watches for silence, reconnects
// with back-off and goes idle after ten tries, refreshes the session once or
// signs out when the service refuses the token, and turns each pushed job
// posting into a toast, a call of the notification listeners and an ack.
// Every state change reaches the state listeners, the tray tooltip and analytics.
import { useSyncExternalStore } from 'react';
import { apiConfig, appConfig } from '../config';
import { deviceIdPrefix } from '../config/wire';
import { commands } from '../native';
import { trackStateChange } from '../services/analytics';
import { credentialStore } from '../services/credentials';
import { createExternalStore } from '../services/external-store';
import { showJobToast } from './job-toast';

export type SocketState =
  | { readonly type: 'disconnected' }
  | { readonly type: 'connecting' }
  | { readonly type: 'connected' }
  | { readonly type: 'reconnecting'; readonly attempt: number };

export interface SocketSnapshot {
  readonly state: SocketState;
  readonly isConnected: boolean;
}

export type StateListener = (snapshot: SocketSnapshot) => void;
// Called with each pushed notification object as it came.
export type NotificationListener = (notification: unknown) => void;

export interface SessionCounters {
  ws_reconnects: number;
  ws_auth_failures: number;
}

type Timer = ReturnType<typeof setTimeout>;

const openState = 1;
const watchdogPeriodMs = 10_000;
const reconnectPauseMs = 500;
const disconnected: SocketState = Object.freeze({ type: 'disconnected' });

export function tooltipFor(state: SocketState): string {
  switch (state.type) {
    case 'connected':
      return 'Talvexia \u2014 Connected';
    case 'reconnecting':
      return `Talvexia \u2014 Reconnecting (attempt ${state.attempt})`;
    case 'connecting':
      return 'Talvexia \u2014 Connecting';
    default:
      return 'Talvexia \u2014 Disconnected';
  }
}

// The stored device id, or a new "windows-" and 12 hex digits, stored.
export async function getOrCreateDeviceId(): Promise<string> {
  const stored = await credentialStore.getDeviceId();
  if (stored !== null) return stored;
  const created = deviceIdPrefix + crypto.randomUUID().replace(/-/g, '').slice(0, 12);
  await credentialStore.setDeviceId(created);
  return created;
}

function connectionUrl(token: string, deviceId: string): string {
  return `${apiConfig.websocketUrl}?${new URLSearchParams({ token, device_id: deviceId })}`;
}

function field(data: unknown, name: string): unknown {
  return data !== null && typeof data === 'object' ? (data as Record<string, unknown>)[name] : undefined;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class NotificationSocket {
  static #instance: NotificationSocket | null = null;

  static getInstance(): NotificationSocket {
    return (NotificationSocket.#instance ??= new NotificationSocket());
  }

  readonly maxReconnectAttempts = 10;
  readonly baseReconnectDelay = 1_000;
  readonly maxReconnectDelay = 60_000;
  readonly periodicRetryDelay = 60_000;
  readonly pingTimeout = 35_000;
  readonly stableConnectionDelay = 60_000;

  readonly #notificationListeners = new Set<NotificationListener>();
  #ws: WebSocket | null = null;
  #pingInterval: Timer | null = null;
  #reconnectTimeout: Timer | null = null;
  #connectEpoch = 0;
  readonly #store = createExternalStore<SocketSnapshot>(Object.freeze({ state: disconnected, isConnected: false }), {
    callOnSubscribe: true,
  });
  #reconnectAttempt = 0;
  #lastPongTime = 0;
  #pongTimeoutCheck: Timer | null = null;
  #stableConnectionTimer: Timer | null = null;
  #getIdToken: (() => Promise<string | null>) | null = null;
  #onAuthFailureCallback: (() => unknown) | null = null;
  #attemptRefresh: (() => Promise<boolean>) | null = null;
  #sessionReconnects = 0;
  #sessionAuthFailures = 0;
  #hasConnectedThisSession = false;
  // True while an authentication failure waits for its refresh.
  #refreshingAfterRefusal = false;
  readonly #removeRetryTriggers: () => void;

  constructor() {
    this.#removeRetryTriggers = this.#installRetryTriggers();
  }

  setTokenGetter(getIdToken: () => Promise<string | null>): void {
    this.#getIdToken = getIdToken;
  }

  setRefreshHandler(attemptRefresh: () => Promise<boolean>): void {
    this.#attemptRefresh = attemptRefresh;
  }

  setAuthFailureHandler(onAuthFailure: () => unknown): void {
    this.#onAuthFailureCallback = onAuthFailure;
  }

  subscribe(listener: StateListener): () => void {
    return this.#store.subscribe(listener);
  }

  onNotification(listener: NotificationListener): () => void {
    this.#notificationListeners.add(listener);
    return () => {
      this.#notificationListeners.delete(listener);
    };
  }

  // The same object until the state changes.
  getState(): SocketSnapshot {
    return this.#store.get();
  }

  getSessionCounters(): SessionCounters {
    return { ws_reconnects: this.#sessionReconnects, ws_auth_failures: this.#sessionAuthFailures };
  }

  // The delay before reconnect attempt n: doubling from 1 s up to 60 s, plus
  // a jitter of less than 30 % of that.
  reconnectDelay(attempt: number): number {
    const base = Math.min(this.baseReconnectDelay * 2 ** (attempt - 1), this.maxReconnectDelay);
    return base + Math.random() * 0.3 * base;
  }

  async connect(): Promise<void> {
    if (this.getState().state.type !== 'disconnected' || !this.#getIdToken) return;
    const epoch = this.#connectEpoch;
    const token = await this.#token();
    if (token !== null && epoch === this.#connectEpoch) await this.#performConnect(token);
  }

  disconnect(): void {
    this.#connectEpoch += 1;
    this.#clearReconnectTimeout();
    this.#clearStableConnectionTimer();
    this.#reconnectAttempt = 0;
    this.#stopPingTimer();
    this.#dropSocket('User disconnect');
    this.#setState(disconnected, false);
  }

  // After a refused or failed connection the back-off stays in charge: its
  // timer picks up the new token, so a refresh that keeps succeeding against
  // a service that keeps refusing cannot make the app reconnect at once,
  // again and again.
  async reconnect(): Promise<void> {
    if (this.#refreshingAfterRefusal || this.getState().state.type === 'reconnecting') return;
    this.disconnect();
    await wait(reconnectPauseMs);
    await this.connect();
  }

  // Ends the retry triggers and the connection; the page's own instance lives
  // as long as the page and never calls it.
  dispose(): void {
    this.#removeRetryTriggers();
    this.disconnect();
  }

  // A getter that fails counts as one that has no token.
  async #token(): Promise<string | null> {
    try {
      return (await this.#getIdToken?.()) || null;
    } catch {
      return null;
    }
  }

  async #performConnect(token: string): Promise<void> {
    const epoch = this.#connectEpoch;
    this.#setState({ type: 'connecting' }, false);
    let deviceId: string;
    try {
      deviceId = await getOrCreateDeviceId();
    } catch {
      // A credential store that fails now may answer at the next attempt.
      if (epoch === this.#connectEpoch) this.#handleDisconnection();
      return;
    }
    if (epoch !== this.#connectEpoch) return;
    let socket: WebSocket;
    try {
      socket = new WebSocket(connectionUrl(token, deviceId));
    } catch {
      this.#handleDisconnection();
      return;
    }
    this.#dropSocket();
    this.#ws = socket;
    socket.onmessage = (event: MessageEvent) => {
      if (this.#ws === socket && typeof event.data === 'string') this.#handleMessage(event.data);
    };
    socket.onclose = (event: CloseEvent) => {
      if (this.#ws !== socket) return;
      if (event.code === 1008) void this.#handleAuthFailure();
      else this.#handleDisconnection();
    };
    this.#startPingTimer();
  }

  // A socket that stops being current is closed, so it cannot deliver a
  // posting a second time.
  #dropSocket(reason?: string): void {
    const socket = this.#ws;
    this.#ws = null;
    socket?.close(1000, reason);
  }

  #send(message: object): void {
    if (this.#ws?.readyState === openState) this.#ws.send(JSON.stringify(message));
  }

  #handleMessage(text: string): void {
    let message: unknown;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    switch (field(message, 'type')) {
      case 'connected':
        this.#setState({ type: 'connected' }, true);
        this.#armStableConnectionReset();
        break;
      case 'ping':
        this.#send({ type: 'pong' });
        break;
      case 'pong':
        this.#lastPongTime = Date.now();
        break;
      case 'notification': {
        const data = field(message, 'data');
        if (data !== undefined && data !== null) void this.#handleNotification(data);
        break;
      }
      case 'error':
        if (field(message, 'code') === 'AUTH_FAILED') void this.#handleAuthFailure();
        break;
    }
  }

  // The ack leaves only after the toast attempt, whatever its outcome.
  async #handleNotification(data: unknown): Promise<void> {
    const title = field(data, 'title');
    const body = field(data, 'body');
    try {
      await showJobToast({
        title: typeof title === 'string' && title !== '' ? title : 'New Job',
        body: typeof body === 'string' ? body : '',
        subtitle: field(data, 'subtitle'),
        logoUrl: field(data, 'logo_url'),
        jobUrl: field(data, 'job_url'),
        notificationId: field(data, 'notification_id'),
        jobId: field(data, 'job_id'),
        companyName: field(data, 'company_name'),
        sentAt: field(data, 'sent_at'),
      });
    } catch {
      // counted by the toast path
    }
    for (const listener of [...this.#notificationListeners]) {
      try {
        listener(data);
      } catch {
        // the other listeners still hear of it
      }
    }
    const jobId = field(data, 'job_id');
    if (jobId !== undefined && jobId !== null && jobId !== 0) this.#send({ type: 'ack', notification_id: jobId });
  }

  #startPingTimer(): void {
    this.#stopPingTimer();
    this.#lastPongTime = Date.now();
    this.#pingInterval = setInterval(() => this.#send({ type: 'ping' }), appConfig.pingInterval);
    this.#pongTimeoutCheck = setInterval(() => {
      if (Date.now() - this.#lastPongTime > this.pingTimeout && this.getState().state.type === 'connected') {
        this.#handleDisconnection();
      }
    }, watchdogPeriodMs);
  }

  #stopPingTimer(): void {
    if (this.#pingInterval !== null) clearInterval(this.#pingInterval);
    if (this.#pongTimeoutCheck !== null) clearInterval(this.#pongTimeoutCheck);
    this.#pingInterval = null;
    this.#pongTimeoutCheck = null;
  }

  #armStableConnectionReset(): void {
    this.#clearStableConnectionTimer();
    this.#stableConnectionTimer = setTimeout(() => {
      this.#stableConnectionTimer = null;
      if (this.getState().state.type === 'connected') this.#reconnectAttempt = 0;
    }, this.stableConnectionDelay);
  }

  #clearStableConnectionTimer(): void {
    if (this.#stableConnectionTimer !== null) clearTimeout(this.#stableConnectionTimer);
    this.#stableConnectionTimer = null;
  }

  #clearReconnectTimeout(): void {
    if (this.#reconnectTimeout !== null) clearTimeout(this.#reconnectTimeout);
    this.#reconnectTimeout = null;
  }

  #handleDisconnection(): void {
    if (this.getState().state.type === 'disconnected') return;
    this.#clearStableConnectionTimer();
    this.#stopPingTimer();
    this.#dropSocket();
    this.#scheduleReconnect();
  }

  #scheduleReconnect(): void {
    if (this.#reconnectAttempt >= this.maxReconnectAttempts) {
      this.#setState(disconnected, false);
      return;
    }
    const attempt = (this.#reconnectAttempt += 1);
    this.#setState({ type: 'reconnecting', attempt }, false);
    this.#clearReconnectTimeout();
    this.#reconnectTimeout = setTimeout(() => void this.#reconnectNow(), this.reconnectDelay(attempt));
  }

  async #reconnectNow(): Promise<void> {
    this.#reconnectTimeout = null;
    if (!this.#getIdToken) {
      this.#setState(disconnected, false);
      return;
    }
    const epoch = this.#connectEpoch;
    const token = await this.#token();
    if (epoch !== this.#connectEpoch) return;
    if (token !== null) await this.#performConnect(token);
    else this.#setState(disconnected, false);
  }

  // One refresh, then the next attempt after the back-off; when the refresh
  // fails the session ends, also when its credentials cannot all be deleted,
  // so the user is never left signed in with a token the service refuses.
  async #handleAuthFailure(): Promise<void> {
    this.#sessionAuthFailures += 1;
    this.#stopPingTimer();
    this.#clearReconnectTimeout();
    this.#clearStableConnectionTimer();
    this.#dropSocket();
    const epoch = this.#connectEpoch;
    let refreshed = false;
    if (this.#attemptRefresh) {
      this.#refreshingAfterRefusal = true;
      try {
        refreshed = (await this.#attemptRefresh()) === true;
      } catch {
        refreshed = false;
      } finally {
        this.#refreshingAfterRefusal = false;
      }
    }
    // Signed out meanwhile: the refresh's answer belongs to an ended session.
    if (epoch !== this.#connectEpoch) return;
    if (refreshed) {
      this.#scheduleReconnect();
      return;
    }
    this.#reconnectAttempt = 0;
    this.#setState(disconnected, false);
    await credentialStore.clearAll().catch(() => {});
    try {
      await this.#onAuthFailureCallback?.();
    } catch {
      // signed out as far as the handler got
    }
  }

  #installRetryTriggers(): () => void {
    const retry = () => {
      if (this.getState().state.type !== 'disconnected' || !this.#getIdToken) return;
      this.#reconnectAttempt = 0;
      void this.connect();
    };
    const retryWhenVisible = () => {
      if (document.visibilityState === 'visible') retry();
    };
    window.addEventListener('online', retry);
    document.addEventListener('visibilitychange', retryWhenVisible);
    const periodic = setInterval(retry, this.periodicRetryDelay);
    return () => {
      window.removeEventListener('online', retry);
      document.removeEventListener('visibilitychange', retryWhenVisible);
      clearInterval(periodic);
    };
  }

  #setState(state: SocketState, isConnected: boolean): void {
    const previous = this.getState().state.type;
    this.#store.set(Object.freeze({ state, isConnected }));
    if (state.type === 'connected' && previous !== 'connected') {
      if (this.#hasConnectedThisSession) this.#sessionReconnects += 1;
      this.#hasConnectedThisSession = true;
    }
    if (state.type !== 'connecting') {
      trackStateChange('WebSocket State Change', 'ws_state', state.type, {
        prev_state: previous,
        reconnect_attempt: state.type === 'reconnecting' ? state.attempt : undefined,
      });
    }
    commands.setTrayTooltip(tooltipFor(state)).catch(() => {});
  }
}

export const notificationSocket = NotificationSocket.getInstance();

const subscribeToSocket = (onChange: () => void) => notificationSocket.subscribe(onChange);
const readSocketState = () => notificationSocket.getState();
const socketActions = Object.freeze({
  connect: () => notificationSocket.connect(),
  disconnect: (): void => notificationSocket.disconnect(),
  reconnect: () => notificationSocket.reconnect(),
});

export type UseNotificationSocket = SocketSnapshot & typeof socketActions;

// The component hook: the socket's state, kept current, and its three
// operations, the same functions for the page's whole life.
export function useNotificationSocket(): UseNotificationSocket {
  return { ...useSyncExternalStore(subscribeToSocket, readSocketState), ...socketActions };
}
