// Product analytics. Every operation does nothing until initAnalytics has
// started the client, and none of them ever fails: callers do not expect a
// failure, so one of the client's is swallowed here and reported as an
// exception, as far as the client still can. Uncaught errors and unhandled
// rejections of the page are reported here too, each error once.
import { analyticsConfig, appConfig } from '../config';
import { wirePlatform } from '../config/wire';
import type { AnalyticsEvent, AnalyticsEvents, ExceptionContext, StateChangeExtras } from './analytics-catalogue';
import { posthogClient } from './posthog-client';

export type Properties = Record<string, unknown>;

export interface ClientSettings {
  projectKey: string;
  ingestionHost: string;
}

// What the wrapper needs of a product-analytics client.
export interface AnalyticsClient {
  start(settings: ClientSettings): void;
  register(properties: Properties): void;
  identify(distinctId: string, properties: Properties): void;
  capture(event: string, properties: Properties): void;
  setPersonProperties(properties: Properties): void;
  // `unhandled` marks an error that reached the page's top level.
  captureException(error: Error, properties: Properties, unhandled?: boolean): void;
  reset(): void;
}

// Shared by every change key.
const maxStateChanges = 5;

function withoutAbsent(properties: Properties): Properties {
  return Object.fromEntries(Object.entries(properties).filter(([, value]) => value !== undefined));
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

// Registered at start and again after every reset, which clears them.
const superProperties = (): Properties => ({ app_version: appConfig.version, platform: wirePlatform });

export class Analytics {
  #client: AnalyticsClient;
  #page: EventTarget;
  #started = false;
  // Person properties belong to an identified user only.
  #identified = false;
  #changes = new Map<string, unknown>();
  #changeCount = 0;
  readonly #reported = new WeakSet<object>();

  constructor(client: AnalyticsClient, page: EventTarget) {
    this.#client = client;
    this.#page = page;
  }

  initAnalytics(): void {
    if (this.#started) return;
    this.#guard('initAnalytics', () => {
      this.#client.start({ projectKey: analyticsConfig.projectKey, ingestionHost: analyticsConfig.ingestionHost });
      this.#client.register(superProperties());
      this.#started = true;
      this.#page.addEventListener('error', (event) => this.#reportUncaught((event as ErrorEvent).error ?? (event as ErrorEvent).message));
      this.#page.addEventListener('unhandledrejection', (event) => this.#reportUncaught((event as PromiseRejectionEvent).reason));
    });
  }

  identifyUser(distinctId: string, email: string, extra: Properties = {}): void {
    this.#whenStarted('identifyUser', () => {
      this.#client.identify(distinctId, withoutAbsent({ email, platform: wirePlatform, app_version: appConfig.version, ...extra }));
      this.#identified = true;
    });
  }

  trackEvent<E extends AnalyticsEvent>(event: E, properties: AnalyticsEvents[E]): void {
    this.#send(event, properties);
  }

  trackStateChange(event: 'WebSocket State Change', changeKey: string, value: string, extra: StateChangeExtras = {}): void {
    this.#whenStarted('trackStateChange', () => {
      if (this.#changes.has(changeKey) && this.#changes.get(changeKey) === value) return;
      this.#changes.set(changeKey, value);
      if (this.#changeCount >= maxStateChanges) return;
      this.#changeCount += 1;
      this.#send(event, { state: value, transition_number: this.#changeCount, ...extra });
    });
  }

  setUserProperties(properties: Properties): void {
    if (!this.#identified) return;
    this.#whenStarted('setUserProperties', () => this.#client.setPersonProperties(withoutAbsent(properties)));
  }

  reportException(error: unknown, context: ExceptionContext): void {
    this.#capture(error, context, false);
  }

  resetAnalytics(): void {
    this.#whenStarted('resetAnalytics', () => {
      this.#changeCount = 0;
      this.#changes.clear();
      this.#identified = false;
      this.#client.reset();
      this.#client.register(superProperties());
    });
  }

  #reportUncaught(error: unknown): void {
    this.#capture(error, {}, true);
  }

  // An error object already sent is not sent again.
  #capture(error: unknown, context: Properties, unhandled: boolean): void {
    if (!this.#started) return;
    if (typeof error === 'object' && error !== null) {
      if (this.#reported.has(error)) return;
      this.#reported.add(error);
    }
    try {
      this.#client.captureException(asError(error), withoutAbsent({ ...superProperties(), ...context }), unhandled);
    } catch {
      // nowhere left to report it
    }
  }

  #send(event: string, properties: Properties): void {
    this.#whenStarted('trackEvent', () => this.#client.capture(event, withoutAbsent({ platform: wirePlatform, ...properties })));
  }

  #whenStarted(operation: string, work: () => void): void {
    if (this.#started) this.#guard(operation, work);
  }

  #guard(operation: string, work: () => void): void {
    try {
      work();
    } catch (failure) {
      this.reportException(failure, { source: `analytics.${operation}` as const });
    }
  }
}

export const analytics = new Analytics(posthogClient, window);

export const initAnalytics = () => analytics.initAnalytics();
export const identifyUser = (distinctId: string, email: string, extra?: Properties) => analytics.identifyUser(distinctId, email, extra);
export const trackEvent = <E extends AnalyticsEvent>(event: E, properties: AnalyticsEvents[E]) => analytics.trackEvent(event, properties);
export const trackStateChange = (event: 'WebSocket State Change', changeKey: string, value: string, extra?: StateChangeExtras) =>
  analytics.trackStateChange(event, changeKey, value, extra);
export const setUserProperties = (properties: Properties) => analytics.setUserProperties(properties);
export const reportException = (error: unknown, context: ExceptionContext) => analytics.reportException(error, context);
export const resetAnalytics = () => analytics.resetAnalytics();

export type { AnalyticsEvent, AnalyticsEvents, ExceptionContext } from './analytics-catalogue';
