// "Continue with Google" through the desktop's default browser: the
// identity provider's hosted page with the loopback redirect to the app and
// its code exchange, the product's social route whose link a second launch
// hands over, and another program on the loopback port the redirect needs.
import { createHash } from 'node:crypto';
import { createServer, type Server } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import { type AppSession, secondLaunch } from '../src/app.ts';
import { sleep, waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { button, idToken, type Provider, signOut, startWithProvider, texts, waitForSignedIn, waitForSignInScreen } from '../src/sign-in.ts';

const e2e = useDesktop();

// The stand-in's account chooser approves at once with its default address.
const GOOGLE_USER = 'google.user@example.test';
const LOOPBACK_CALLBACK = 'http://localhost:3000/callback';

afterEach(async () => {
  await e2e.desktop.service.control('/settings', { hosted_sign_in: { mode: 'form' } });
});

function holdPort(port: number): Promise<Server> {
  return new Promise((resolve, reject) => {
    const server = createServer((socket) => socket.destroy());
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

// "Continue with Google", the account chooser approving at once.
async function pressGoogle(provider: Provider): Promise<AppSession> {
  await e2e.desktop.service.control('/settings', { hosted_sign_in: { mode: 'auto' } });
  const app = await startWithProvider(e2e, provider);
  await (await button(app, texts.continueWithGoogle)).click();
  return app;
}

describe('Google through the identity provider\'s hosted page', () => {
  it('opens the page in the browser, whose redirect reaches the app\'s loopback listener, and the code is exchanged', async () => {
    const { service, browser } = e2e.desktop;
    const app = await pressGoogle('cognito');

    const opened = new URL(await browser.waitForAddress(/\/oauth2\/authorize\?/));
    expect(opened.origin).toBe(service.origins.auth);
    const query = Object.fromEntries(opened.searchParams);
    expect(query).toMatchObject({
      client_id: service.origins.client_id,
      response_type: 'code',
      scope: 'openid email profile',
      redirect_uri: LOOPBACK_CALLBACK,
      identity_provider: 'Google',
      prompt: 'select_account',
      code_challenge_method: 'S256',
    });
    expect(query.state).toMatch(/^[0-9a-z]{13}$/);

    // The browser itself fetched the page; the app then traded the code with the verifier of that challenge.
    const authorize = await service.waitForRequest('/oauth2/authorize', 'auth');
    expect(authorize.headers['user-agent']).toMatch(/HeadlessChrome/);
    const exchange = new URLSearchParams((await service.waitForRequest('/oauth2/token', 'auth')).body);
    expect([...exchange.keys()]).toEqual(['grant_type', 'client_id', 'code', 'redirect_uri', 'code_verifier']);
    expect(exchange.get('redirect_uri')).toBe(LOOPBACK_CALLBACK);
    expect(createHash('sha256').update(exchange.get('code_verifier')!).digest('base64url')).toBe(query.code_challenge);

    await waitForSignedIn(app, GOOGLE_USER);
    expect(app.appLog()).toContain('[OAuth Server] Received request: /callback');
    await signOut(app);
  });

  it('shows the port message and opens no browser while another program holds port 3000', async () => {
    const { service, browser } = e2e.desktop;
    const held = await holdPort(3000);
    try {
      const app = await startWithProvider(e2e, 'cognito');
      const given = browser.addresses().length;
      const seq = (await service.records('requests')).at(-1)?.seq ?? 0;
      await (await button(app, texts.continueWithGoogle)).click();
      await app.waitForDom(`document.querySelector('[role=alert]')?.textContent === ${JSON.stringify(texts.portTaken)}`);
      await e2e.shot(app, 'port-taken');
      // Long enough for a browser that was asked to open to have been given the address.
      await sleep(1_000);
      expect(browser.addresses().slice(given)).toEqual([]);
      expect(await service.records('requests', { path: '/oauth2/authorize', since: String(seq) })).toEqual([]);
      expect(await idToken(app)).toBeNull();
    } finally {
      await new Promise((resolve) => held.close(resolve));
    }
  });
});

describe('Google through the product\'s social route', () => {
  it('signs in once from the brisqueltane:// link a second launch hands over, and ignores it when nothing is pending', async () => {
    const { service, browser } = e2e.desktop;
    const app = await pressGoogle('workos');

    const start = `${service.origins.api}/api/auth/workos/social/start?provider=google&redirect_uri=brisqueltane%3A%2F%2Fcallback`;
    await browser.waitForAddress(start);
    // Where the service sends the browser at the end: the link the system hands to a new start of the app.
    const answer = await fetch(start, { redirect: 'manual', signal: AbortSignal.timeout(10_000) });
    const link = answer.headers.get('location') ?? '';
    expect(link).toMatch(/^brisqueltane:\/\/callback#access_token=/);

    const registered = (await service.records('device_tokens')).length;
    const second = await secondLaunch(e2e.desktop, [link]);
    expect(second.exit).toEqual({ code: 0, signal: null });
    await waitForSignedIn(app, GOOGLE_USER);
    expect(app.appLog()).toContain('[SingleInstance] Found deep link: brisqueltane://callback');
    // Delivered twice (list form, then plain), completed once.
    await sleep(1_000);
    expect((await service.records('device_tokens')).length - registered).toBe(1);

    await signOut(app);
    const found = '[SingleInstance] Found deep link: ';
    const again = await secondLaunch(e2e.desktop, [link]);
    expect(again.exit).toEqual({ code: 0, signal: null });
    await waitFor('the running app to take the link again', () => app.appLog().split(found).length === 3);
    await sleep(1_000);
    await waitForSignInScreen(app);
    expect(await idToken(app)).toBeNull();
  });
});
