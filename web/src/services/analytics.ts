// Product analytics. Every operation does nothing until initAnalytics has
// started the client, and none of them ever fails: callers do not expect a
// failure, so one of the client's is swallowed here and reported as an
// exception, as far as the client still can.
import { analyticsConfig, appConfig } from '../config';
import { wirePlatform } from '../config/wire';
import type { AnalyticsEvent, AnalyticsEvents, ExceptionContext, StateChangeExtras } from './analytics-catalogue';
import { posthogClient } from './posthog-client';

export type Properties = Record<string, unknown>;

export interface ClientSettings {
  projectKey: string;
  ingestionHost: string;
  uiHost: string;
  acceptAutomatedBrowsers: boolean;
}

// What the wrapper needs of a product-analytics client.
export interface AnalyticsClient {
  start(settings: ClientSettings): void;
  register(properties: Properties): void;
  identify(distinctId: string, properties: Properties): void;
  capture(event: string, properties: Properties): void;
  setPersonProperties(properties: Properties): void;
  captureException(error: Error, properties: Properties): void;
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

export class Analytics {
  #client: AnalyticsClient;
  #started = false;
  #changes = new Map<string, unknown>();
  #changeCount = 0;

  constructor(client: AnalyticsClient) {
    this.#client = client;
  }

  initAnalytics(): void {
    if (this.#started) return;
    this.#guard('initAnalytics', () => {
      this.#client.start({
        projectKey: analyticsConfig.projectKey,
        ingestionHost: analyticsConfig.ingestionHost,
        uiHost: analyticsConfig.uiHost,
        acceptAutomatedBrowsers: analyticsConfig.acceptAutomatedBrowsers,
      });
      this.#client.register({ app_version: appConfig.version, platform: wirePlatform });
      this.#started = true;
    });
  }

  identifyUser(distinctId: string, email: string, extra: Properties = {}): void {
    this.#whenStarted('identifyUser', () =>
      this.#client.identify(distinctId, withoutAbsent({ email, platform: wirePlatform, app_version: appConfig.version, ...extra })),
    );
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
    this.#whenStarted('setUserProperties', () => this.#client.setPersonProperties(withoutAbsent(properties)));
  }

  reportException(error: unknown, context: ExceptionContext): void {
    if (!this.#started) return;
    try {
      this.#client.captureException(asError(error), withoutAbsent(context));
    } catch {
      // nowhere left to report it
    }
  }

  resetAnalytics(): void {
    this.#whenStarted('resetAnalytics', () => {
      this.#changeCount = 0;
      this.#changes.clear();
      this.#client.reset();
    });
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

export const analytics = new Analytics(posthogClient);

export const initAnalytics = () => analytics.initAnalytics();
export const identifyUser = (distinctId: string, email: string, extra?: Properties) => analytics.identifyUser(distinctId, email, extra);
export const trackEvent = <E extends AnalyticsEvent>(event: E, properties: AnalyticsEvents[E]) => analytics.trackEvent(event, properties);
export const trackStateChange = (event: 'WebSocket State Change', changeKey: string, value: string, extra?: StateChangeExtras) =>
  analytics.trackStateChange(event, changeKey, value, extra);
export const setUserProperties = (properties: Properties) => analytics.setUserProperties(properties);
export const reportException = (error: unknown, context: ExceptionContext) => analytics.reportException(error, context);
export const resetAnalytics = () => analytics.resetAnalytics();

export type { AnalyticsEvent, AnalyticsEvents, ExceptionContext } from './analytics-catalogue';
