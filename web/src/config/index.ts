// Constants fixed when the front end is built, for the profile being built.
const build = __TALVEXIA_BUILD_CONFIG__;

// The socket lives on the API host: ws next to http, wss next to https.
function socketUrl(baseUrl: string): string {
  return `${baseUrl.replace(/^http/, 'ws')}/ws/notifications`;
}

export const apiConfig = Object.freeze({
  baseUrl: build.apiBaseUrl,
  websocketUrl: socketUrl(build.apiBaseUrl),
});

const hostedSignIn = new URL(build.hostedSignInOrigin);

export const cognitoConfig = Object.freeze({
  clientId: build.cognitoClientId,
  // Host (and port, locally) of the hosted sign-in pages.
  domain: hostedSignIn.host,
  region: build.cognitoRegion,
});

// The hosted pages' origin: https in release, plain http against the local stand-in.
export const hostedSignInOrigin = hostedSignIn.origin;

// The regional identity-provider endpoint of the user pool.
export const identityProviderEndpoint = build.identityProviderEndpoint;

export const logoHost = build.logoHost;

export const analyticsConfig = Object.freeze({
  ingestionHost: build.analyticsIngestionHost,
  uiHost: build.analyticsUiHost,
  projectKey: build.analyticsProjectKey,
});

// The product's web application, opened for "dashboard" and "account".
export const webAppConfig = Object.freeze({
  dashboardUrl: `${build.webAppUrl}/`,
  accountUrl: `${build.webAppUrl}/account`,
});

export const appConfig = Object.freeze({
  version: build.version,
  pingInterval: 25_000,
  tokenRefreshBuffer: 300,
});

export const credentialKeys = Object.freeze({
  idToken: 'talvexia_id_token',
  accessToken: 'talvexia_access_token',
  refreshToken: 'talvexia_refresh_token',
  userEmail: 'talvexia_user_email',
  deviceId: 'talvexia_device_id',
  codeVerifier: 'talvexia_code_verifier',
  authProvider: 'talvexia_auth_provider',
});

export type CredentialKey = (typeof credentialKeys)[keyof typeof credentialKeys];
