// Filled by the Vite build from config/profiles/<profile>.json and config/app.json.
declare const __TALVEXIA_BUILD_CONFIG__: {
  profile: string;
  version: string;
  apiBaseUrl: string;
  identityProviderEndpoint: string;
  hostedSignInOrigin: string;
  cognitoClientId: string;
  cognitoRegion: string;
  logoHost: string;
  analyticsIngestionHost: string;
  analyticsUiHost: string;
  analyticsProjectKey: string;
  webAppUrl: string;
};
