// The product-analytics client: PostHog's lightweight web client, which sends
// batches through the page's own fetch and loads no scripts. It has no
// automatic exception capture: the wrapper listens to the page for that.
import PostHog from 'posthog-js-lite';
import type { AnalyticsClient, ClientSettings, Properties } from './analytics';

type EventProperties = NonNullable<Parameters<PostHog['capture']>[1]>;
type PersonProperties = NonNullable<Parameters<PostHog['setPersonProperties']>[0]>;

// The wrapper hands over JSON values only.
const asJson = (properties: Properties) => properties as EventProperties & PersonProperties;

let posthog: PostHog | null = null;

function started(): PostHog {
  if (!posthog) throw new Error('The analytics client is not started');
  return posthog;
}

export const posthogClient: AnalyticsClient = {
  start(settings: ClientSettings) {
    posthog = new PostHog(settings.projectKey, {
      host: settings.ingestionHost,
      personProfiles: 'identified_only',
      autocapture: false,
      captureHistoryEvents: false,
      preloadFeatureFlags: false,
      disableRemoteFeatureFlags: true,
      disableSurveys: true,
      persistence: 'localStorage',
    });
  },
  register: (properties) => void started().register(asJson(properties)),
  identify: (distinctId, properties) => started().identify(distinctId, asJson(properties)),
  capture: (event, properties) => started().capture(event, asJson(properties)),
  setPersonProperties: (properties) => started().setPersonProperties(asJson(properties)),
  captureException: (error, properties, unhandled = false) =>
    started().captureException(error, asJson(properties), { mechanism: { type: unhandled ? 'onerror' : 'generic', handled: !unhandled } }),
  reset: () => started().reset(),
};
