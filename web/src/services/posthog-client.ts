// The product-analytics client: posthog-js in its slim build, whose script
// loader stays off (disable_external_dependency_loading), so nothing is loaded
// from the vendor. It is the build whose property names match those of the
// extension bundles. Exceptions need the error-tracking extension, and their
// automatic capture the wrapping functions of exception-autocapture.
import posthog from 'posthog-js/dist/module.slim';
import { ErrorTrackingExtensions } from 'posthog-js/dist/extension-bundles';
import 'posthog-js/dist/exception-autocapture';
import type { AnalyticsClient, ClientSettings, Properties } from './analytics';

export const posthogClient: AnalyticsClient = {
  start(settings: ClientSettings) {
    posthog.init(settings.projectKey, {
      api_host: settings.ingestionHost,
      ui_host: settings.uiHost,
      person_profiles: 'identified_only',
      capture_pageview: false,
      capture_pageleave: false,
      autocapture: false,
      rageclick: false,
      capture_dead_clicks: false,
      capture_heatmaps: false,
      capture_exceptions: true,
      advanced_disable_flags: true,
      persistence: 'localStorage',
      disable_external_dependency_loading: true,
      disable_session_recording: true,
      disable_surveys: true,
      opt_out_useragent_filter: settings.acceptAutomatedBrowsers,
      __extensionClasses: { ...ErrorTrackingExtensions },
    });
  },
  register: (properties: Properties) => posthog.register(properties),
  identify: (distinctId: string, properties: Properties) => posthog.identify(distinctId, properties),
  capture: (event: string, properties: Properties) => void posthog.capture(event, properties),
  setPersonProperties: (properties: Properties) => posthog.setPersonProperties(properties),
  captureException: (error: Error, properties: Properties) => void posthog.captureException(error, properties),
  reset: () => posthog.reset(),
};
