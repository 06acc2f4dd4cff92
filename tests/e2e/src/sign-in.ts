// The sign-in as a user goes through it, on the page the app shows while
// signed out: the provider the stand-in chooses, the two steps of the e-mail
// route with the code the stand-in "mailed", and the signed-in page.
import { By, type WebElement } from 'selenium-webdriver';
import type { AppSession } from './app.ts';
import { waitFor } from './processes.ts';
import type { Scenario } from './scenario.ts';
import type { StandIn } from './service.ts';

export type Provider = 'workos' | 'native' | 'cognito';
type CodePurpose = 'otp' | 'signup' | 'reset';

// The page's own texts, as the user reads them.
export const texts = {
  emailStep: 'Sign in to your account',
  codeStep: 'Enter verification code',
  continueWithEmail: 'Continue with Email',
  continueWithGoogle: 'Continue with Google',
  settings: 'Settings',
  signOut: 'Log Out',
  portTaken: 'Another app on this computer is using port 3000, which Google/Apple sign-in needs. ' +
    'Close it and try again, or sign in with your email instead.',
};

// The page's credential keys of a session; the provider and device id outlive it.
const SESSION_KEYS = ['talvexia_id_token', 'talvexia_access_token', 'talvexia_refresh_token', 'talvexia_user_email'];
const PROVIDER_KEY = 'talvexia_auth_provider';

const quoted = (text: string) => JSON.stringify(text);
const pageText = 'document.body.innerText';

export function credential(app: AppSession, key: string): Promise<string | null> {
  return app.invoke<string | null>('get_credential', { key });
}

export const idToken = (app: AppSession) => credential(app, 'talvexia_id_token');

// The app signed out, with `provider` in force: the page takes the service's
// choice at one start and uses it from the next, so this takes two starts.
export async function startWithProvider(e2e: Scenario, provider: Provider): Promise<AppSession> {
  await e2e.desktop.service.control('/settings', { auth_provider: provider });
  const first = await e2e.launch();
  await first.waitForPage();
  await waitFor(`the page to store the provider "${provider}"`,
    async () => (await credential(first, PROVIDER_KEY)) === provider);
  for (const key of SESSION_KEYS) await first.invoke('delete_credential', { key });
  await first.end();
  const app = await e2e.launch();
  await waitForSignInScreen(app);
  return app;
}

export function waitForSignInScreen(app: AppSession): Promise<unknown> {
  return app.waitForDom(`${pageText}.includes(${quoted(texts.emailStep)})`);
}

// True while the page shows the main view, which only a signed-in user sees.
export const mainViewShown = `document.querySelector('#root [role="tablist"]') !== null`;

// The main view, with `email`'s session in the credential store.
export async function waitForSignedIn(app: AppSession, email: string, timeoutMs?: number): Promise<unknown> {
  await app.waitForDom(mainViewShown, timeoutMs);
  return waitFor(`the session of ${email} in the store`, async () => (await credential(app, 'talvexia_user_email')) === email);
}

export async function button(app: AppSession, label: string): Promise<WebElement> {
  await app.waitForDom(`[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === ${quoted(label)})`);
  return app.driver.findElement(By.xpath(`//button[normalize-space()=${quoted(label)}]`));
}

// Newer than every code the stand-in has mailed to `email` for `purpose` so far.
async function lastCodeSeq(service: StandIn, email: string, purpose: CodePurpose): Promise<number> {
  const codes = await service.records<{ seq: number; email: string; purpose: string }>('codes');
  return codes.filter((c) => c.email === email && c.purpose === purpose).at(-1)?.seq ?? 0;
}

async function codeAfter(service: StandIn, email: string, purpose: CodePurpose, seq: number): Promise<string> {
  return waitFor(`the stand-in to mail a ${purpose} code to ${email}`, async () => {
    const codes = await service.records<{ email: string; purpose: string; code: string }>('codes', { since: String(seq) });
    return codes.filter((c) => c.email === email && c.purpose === purpose).at(-1)?.code;
  });
}

// What runs past the window's sides (a long address that does not wrap, say): one line per element.
export function offWindow(app: AppSession): Promise<string[]> {
  return app.script<string[]>(`return [...document.body.querySelectorAll('*')].flatMap((e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && (r.left < -0.5 || r.right > innerWidth + 0.5)
      ? [e.tagName.toLowerCase() + ' ' + Math.round(r.left) + '..' + Math.round(r.right) + ': ' + e.textContent.slice(0, 60)] : [];
  });`);
}

async function expectInWindow(app: AppSession, what: string): Promise<void> {
  const outside = await offWindow(app);
  if (outside.length > 0) throw new Error(`${what} runs past the window:\n${outside.join('\n')}`);
}

export interface EmailSignIn {
  email: string;
  // Which code the stand-in mails on this route: the one-time code, or the pool's sign-up or reset code.
  purpose: CodePurpose;
  // Screenshots of the two steps and the signed-in window under these labels, when given.
  shots?: { scenario: Scenario; prefix: string };
}

// Types the address, then the code the stand-in mailed; the sixth digit submits it.
export async function signInByEmail(app: AppSession, service: StandIn, how: EmailSignIn): Promise<void> {
  const since = await lastCodeSeq(service, how.email, how.purpose);
  await waitForSignInScreen(app);
  const field = await app.driver.findElement(By.id('sign-in-email'));
  await field.sendKeys(how.email);
  if (how.shots) await how.shots.scenario.shot(app, `${how.shots.prefix}-email-step`);
  await (await button(app, texts.continueWithEmail)).click();
  await app.waitForDom(`${pageText}.includes(${quoted(texts.codeStep)}) && ${pageText}.includes(${quoted(how.email)})`);
  const code = await codeAfter(service, how.email, how.purpose, since);
  // Before the code is typed: its sixth digit submits it at once.
  if (how.shots) await how.shots.scenario.shot(app, `${how.shots.prefix}-code-step`);
  await expectInWindow(app, 'the code step');
  await (await app.driver.findElement(By.id('sign-in-code'))).sendKeys(code);
  await waitForSignedIn(app, how.email);
  if (how.shots) await how.shots.scenario.shot(app, `${how.shots.prefix}-signed-in`);
  await expectInWindow(app, 'the signed-in page');
}

export async function signOut(app: AppSession): Promise<void> {
  await app.waitForDom(mainViewShown);
  await (await app.driver.findElement(By.css(`button[aria-label=${quoted(texts.settings)}]`))).click();
  await (await button(app, texts.signOut)).click();
  await waitForSignInScreen(app);
}

// The user signed in once by the mailed code under the stand-in's plan
// `preset`; the session lives on across the app's later starts.
export async function signInWithPlan(e2e: Scenario, email: string, preset: string): Promise<void> {
  await e2e.desktop.service.control('/settings', { subscription: { preset } });
  const app = await startWithProvider(e2e, 'workos');
  await signInByEmail(app, e2e.desktop.service, { email, purpose: 'otp' });
  await app.end();
}
