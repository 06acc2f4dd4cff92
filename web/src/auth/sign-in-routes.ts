// The sign-in routes the auth store serves: e-mail code and browser.
import type { SignInSteps } from './auth-store';
import { BrowserSignIn } from './browser-sign-in';
import { EmailSignIn } from './email-sign-in';

export interface SignInRouteSet {
  email: EmailSignIn;
  browser: BrowserSignIn;
}

export function createSignInRoutes(steps: SignInSteps): SignInRouteSet {
  return { email: new EmailSignIn(steps), browser: new BrowserSignIn(steps) };
}
