// The front end's constants and the profiles they come from: both profiles
// name hosts the native HTTP scope admits, in the right schemes, and the
// built constants are the local profile's (the one tests build with).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { readProfile } from '../testing/stand-in';
import { analyticsConfig, apiConfig, appConfig, cognitoConfig, hostedSignInOrigin, identityProviderEndpoint, logoHost, webAppConfig } from './index';

// Reached through the HTTP bridge, so inside its scope.
const bridgeAddresses = ['apiBaseUrl', 'identityProviderEndpoint', 'hostedSignInOrigin', 'logoHost'];
const addresses = [...bridgeAddresses, 'analyticsIngestionHost', 'analyticsUiHost', 'webAppUrl'];

function admits(pattern: string, address: string): boolean {
  const [, scheme, host] = /^([a-z]+):\/\/([^/]+)\/\*\*$/.exec(pattern) ?? [];
  const url = new URL(address);
  if (`${scheme}:` !== url.protocol) return false;
  return host.startsWith('*.') ? url.host.endsWith(host.slice(1)) : url.host === host;
}

describe.each(['local', 'release'])('the %s profile', (name) => {
  const profile = readProfile(name);
  const scheme = name === 'release' ? 'https:' : 'http:';

  it.each(bridgeAddresses)('admits %s in the HTTP scope', (field) => {
    expect(profile.httpScope.some((pattern) => admits(pattern, profile.frontEnd[field]))).toBe(true);
  });

  it.each(addresses)('gives %s as a bare origin of its scheme', (field) => {
    const url = new URL(profile.frontEnd[field]);
    expect(url.protocol).toBe(scheme);
    expect(url.origin).toBe(profile.frontEnd[field]);
  });

  it('carries a client id and a project key of their forms', () => {
    expect(profile.frontEnd.cognitoClientId).toMatch(/^[a-z0-9]{26}$/);
    expect(profile.frontEnd.analyticsProjectKey).toMatch(/^[a-z]{3}_Wq4Ht8Ln2Ze6Rb1Xm9Kp3Vd7Ys5Gc0Ju4Fa8Nt2Bo6L$/);
    expect(profile.frontEnd.cognitoRegion).toBe('us-east-1');
  });
});

describe('profiles', () => {
  it('local: the scope admits exactly the four bridge origins, all on loopback', () => {
    const { frontEnd, httpScope } = readProfile('local');
    expect(httpScope.sort()).toEqual(bridgeAddresses.map((field) => `${frontEnd[field]}/**`).sort());
    for (const field of addresses) expect(new URL(frontEnd[field]).hostname).toBe('127.0.0.1');
  });

  it('release: placeholder hosts under the reserved domain, beside the regional identity-provider endpoint', () => {
    const { frontEnd } = readProfile('release');
    expect(frontEnd.identityProviderEndpoint).toBe('https://cognito-idp.us-east-1.amazonaws.com');
    for (const field of addresses.filter((f) => f !== 'identityProviderEndpoint')) expect(new URL(frontEnd[field]).hostname).toMatch(/\.example$/);
  });
});

describe('built constants', () => {
  const local = readProfile('local').frontEnd;

  it('are the profile values, with the socket on the API host', () => {
    expect(apiConfig).toEqual({ baseUrl: local.apiBaseUrl, websocketUrl: 'ws://127.0.0.1:47800/ws/notifications' });
    expect(cognitoConfig).toEqual({ clientId: local.cognitoClientId, domain: '127.0.0.1:47802', region: 'us-east-1' });
    expect([hostedSignInOrigin, identityProviderEndpoint, logoHost]).toEqual([local.hostedSignInOrigin, local.identityProviderEndpoint, local.logoHost]);
    expect(analyticsConfig).toEqual({ ingestionHost: local.analyticsIngestionHost, uiHost: local.analyticsUiHost, projectKey: local.analyticsProjectKey });
    expect(webAppConfig).toEqual({ dashboardUrl: `${local.webAppUrl}/`, accountUrl: `${local.webAppUrl}/account` });
  });

  it("take the version from the application's configuration", () => {
    const app = JSON.parse(readFileSync(resolve(__dirname, '../../../config/app.json'), 'utf8'));
    expect(appConfig).toEqual({ version: app.version, pingInterval: 25_000, tokenRefreshBuffer: 300 });
    expect(appConfig.version).toBe('1.6.19');
  });
});

describe('the build', () => {
  it.each([
    ['profile-release', 'release'],
    ['profile-local', 'local'],
    ['test', 'local'],
  ])('in mode %s takes the %s profile', async (mode, name) => {
    const { buildConfig } = await import('../../vite.config');
    expect(buildConfig(mode)).toEqual({ profile: name, version: '1.6.19', ...readProfile(name).frontEnd });
  });

  it('refuses a mode that names no profile', async () => {
    const { buildConfig } = await import('../../vite.config');
    expect(() => buildConfig('production')).toThrow('unknown build mode "production"');
    expect(() => buildConfig('profile-staging')).toThrow();
  });
});
