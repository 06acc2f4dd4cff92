// The e-mail code sign-in for each provider the service can choose, as a user
// types it, against the stand-in: signed in, out and in again, a token that
// runs out soon refreshed behind the user's back, and the session kept across
// a restart of the app.
import { describe, expect, it } from 'vitest';
import type { AppSession } from '../src/app.ts';
import { waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import type { RecordedRequest, StandIn } from '../src/service.ts';
import { idToken, mainViewShown, type Provider, signInByEmail, signOut, startWithProvider, waitForSignedIn } from '../src/sign-in.ts';

const e2e = useDesktop();

// The app refreshes 300 s before expiry: such a token is refreshed about 3 s after it arrives.
const SHORT_LIFETIME_S = 303;

interface Route {
  provider: Provider;
  // The stand-in's requests that must carry the address, in order.
  signIn: (requests: RecordedRequest[]) => string[];
  purposes: { first: 'otp' | 'signup'; again: 'otp' | 'reset' };
  refresh: (request: RecordedRequest) => boolean;
}

const target = (r: RecordedRequest) => r.headers['x-amz-target']?.replace('AWSCognitoIdentityProviderService.', '');
const apiPaths = (requests: RecordedRequest[]) =>
  requests.filter((r) => r.origin === 'api' && r.path.startsWith('/api/auth/')).map((r) => r.path);
const poolActions = (requests: RecordedRequest[]) =>
  requests.filter((r) => r.origin === 'idp').map((r) => `${target(r)}`);
const nativeRefresh = (r: RecordedRequest) => r.origin === 'api' && r.path === '/api/auth/native/token';

const routes: Route[] = [
  {
    provider: 'workos',
    signIn: apiPaths,
    purposes: { first: 'otp', again: 'otp' },
    refresh: nativeRefresh,
  },
  {
    provider: 'native',
    signIn: apiPaths,
    purposes: { first: 'otp', again: 'otp' },
    refresh: nativeRefresh,
  },
  {
    provider: 'cognito',
    signIn: (requests) => [...apiPaths(requests), ...poolActions(requests)],
    purposes: { first: 'signup', again: 'reset' },
    refresh: (r) => r.origin === 'idp' && target(r) === 'InitiateAuth' && r.body.includes('REFRESH_TOKEN_AUTH'),
  },
];

const expectedRequests: Record<Provider, { first: string[]; again: string[] }> = {
  workos: {
    first: ['/api/auth/workos/quick-auth', '/api/auth/workos/otp/send', '/api/auth/workos/otp/verify'],
    again: ['/api/auth/workos/quick-auth', '/api/auth/workos/otp/send', '/api/auth/workos/otp/verify'],
  },
  native: {
    first: ['/api/auth/native/otp/send', '/api/auth/native/otp/verify'],
    again: ['/api/auth/native/otp/send', '/api/auth/native/otp/verify'],
  },
  cognito: {
    // A new address signs up; an existing one sets its password anew through a reset.
    first: ['/api/auth/quick-auth', 'ForgotPassword', 'SignUp', 'ConfirmSignUp', 'InitiateAuth'],
    again: ['/api/auth/quick-auth', 'ForgotPassword', 'ConfirmForgotPassword', 'InitiateAuth'],
  },
};

async function requestsSince(service: StandIn, seq: number): Promise<RecordedRequest[]> {
  return service.records('requests', { since: String(seq) });
}

async function lastSeq(service: StandIn): Promise<number> {
  return (await service.records('requests')).at(-1)?.seq ?? 0;
}

// Notes in the page whether the signed-in view ever gave way (sign-in screen or spinner).
async function watchSignedInView(app: AppSession): Promise<void> {
  await app.script(`window.__leftSignedIn = false;
    new MutationObserver(() => {
      if (!(${mainViewShown})) window.__leftSignedIn = true;
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

describe.each(routes)('e-mail code sign-in with the provider "$provider"', (route) => {
  it('signs in by the mailed code, out and in again, refreshes unseen, keeps the session over a restart', async () => {
    const { service } = e2e.desktop;
    // Long enough to need wrapping wherever the page shows it.
    const email = `${route.provider}.${Date.now()}.with.a.rather.long.name@subdomain.example-company.test`;
    const app = await startWithProvider(e2e, route.provider);

    let seq = await lastSeq(service);
    await signInByEmail(app, service, { email, purpose: route.purposes.first, shots: { scenario: e2e, prefix: route.provider } });
    const addressed = (await requestsSince(service, seq)).filter((r) => r.body.includes(email));
    expect(route.signIn(addressed)).toEqual(expectedRequests[route.provider].first);

    await signOut(app);
    expect(await idToken(app)).toBeNull();

    // The next session's tokens run out soon after they are issued.
    await service.control('/settings', { token_lifetime_s: SHORT_LIFETIME_S });
    try {
      seq = await lastSeq(service);
      await signInByEmail(app, service, { email, purpose: route.purposes.again });
      const again = await requestsSince(service, seq);
      expect(route.signIn(again.filter((r) => r.body.includes(email)))).toEqual(expectedRequests[route.provider].again);

      await watchSignedInView(app);
      const before = await idToken(app);
      const refresh = await waitFor('a token refresh', async () => (await requestsSince(service, seq)).find(route.refresh), 15_000);
      const after = await waitFor('a new token in the store', async () => {
        const token = await idToken(app);
        return token !== before && token;
      });
      // The refreshed token is the one the page goes on with, and the user saw nothing of it.
      const checks = await waitFor('a subscription check after the refresh', async () =>
        (await requestsSince(service, refresh.seq)).find((r) => r.path === '/api/users/me/subscription'));
      expect(checks.headers.authorization).toBe(`Bearer ${after}`);
      await waitForSignedIn(app, email);
      expect(await app.script('return window.__leftSignedIn')).toBe(false);
    } finally {
      await service.control('/settings', { token_lifetime_s: 3600 });
    }

    // A restart finds the stored session: no code is asked for.
    await app.end();
    seq = await lastSeq(service);
    const restarted = await e2e.launch();
    await waitForSignedIn(restarted, email);
    expect(route.signIn((await requestsSince(service, seq)).filter((r) => r.body.includes(email)))).toEqual([]);
    await signOut(restarted);
  });
});
