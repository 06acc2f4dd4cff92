// The identity provider's hosted pages: the authorization request with PKCE,
// which redirects to the app's loopback "/callback" with a code, and the token
// endpoint that trades the code and its verifier for tokens.
import { createHash, randomBytes } from 'node:crypto';
import type { ServerResponse } from 'node:http';
import { finishApproval, Pending, startApproval, type Decision } from './approval.ts';
import { cognitoTokens, type Context } from './context.ts';
import { escapeHtml, formBody, header, page, redirect, sendHtml, sendJson, type Router } from './http.ts';

/** The pool client's registered callback addresses. */
export const HOSTED_REDIRECTS = ['http://localhost:3000/callback'];
const IDENTITY_PROVIDERS: Record<string, string> = { Google: 'Google', SignInWithApple: 'Apple' };
const SCOPES = ['openid', 'email', 'profile', 'phone', 'aws.cognito.signin.user.admin'];
const CODE_LIFETIME_MS = 5 * 60_000;

interface Authorization {
  clientId: string;
  redirectUri: string;
  state: string;
  challenge: string;
  scope: string;
  provider: string;
}

interface IssuedCode extends Authorization {
  email: string;
  includeEmail: boolean;
  expiresAt: number;
}

export function pkceChallenge(verifier: string): string {
  return createHash('sha256').update(verifier).digest('base64url');
}

export function addHostedRoutes(router: Router, ctx: Context): void {
  const pending = new Pending<Authorization>();
  const codes = new Map<string, IssuedCode>();

  const finish = (res: ServerResponse, auth: Authorization, decision: Decision) => {
    const params = new URLSearchParams();
    if (decision.approved) {
      const code = randomBytes(24).toString('base64url');
      codes.set(code, { ...auth, email: decision.email, includeEmail: ctx.settings.hosted_sign_in.include_email, expiresAt: Date.now() + CODE_LIFETIME_MS });
      params.set('code', code);
    } else {
      params.set('error', 'access_denied');
      params.set('error_description', 'The user cancelled the sign-in');
    }
    params.set('state', auth.state);
    redirect(res, `${auth.redirectUri}?${params.toString()}`);
  };

  router.get('/oauth2/authorize', (req, res) => {
    const q = req.query;
    const clientId = q.get('client_id') ?? '';
    const redirectUri = q.get('redirect_uri') ?? '';
    // Without a known client and a registered address there is nowhere safe to send an error.
    if (clientId !== ctx.clientId) return errorPage(res, 'invalid_client', 'Unknown client_id.');
    if (!HOSTED_REDIRECTS.includes(redirectUri)) return errorPage(res, 'redirect_mismatch', `"${redirectUri}" is not a registered callback address.`);
    const state = q.get('state') ?? '';
    const fail = (error: string, description: string) => {
      const params = new URLSearchParams({ error, error_description: description });
      if (state) params.set('state', state);
      redirect(res, `${redirectUri}?${params.toString()}`);
    };
    if (q.get('response_type') !== 'code') return fail('unsupported_response_type', 'response_type must be code');
    const scope = q.get('scope') ?? '';
    const scopes = scope.split(' ').filter(Boolean);
    if (!scopes.includes('openid') || scopes.some((s) => !SCOPES.includes(s))) return fail('invalid_scope', `invalid scope: ${scope}`);
    if (!state) return fail('invalid_request', 'state is required');
    if (q.get('code_challenge_method') !== 'S256') return fail('invalid_request', 'code_challenge_method must be S256');
    const challenge = q.get('code_challenge') ?? '';
    if (!/^[A-Za-z0-9_-]{43}$/.test(challenge)) return fail('invalid_request', 'code_challenge must be 43 characters of base64url');
    const idp = q.get('identity_provider') ?? '';
    const providerName = IDENTITY_PROVIDERS[idp];
    if (!providerName) return fail('invalid_request', `unknown identity_provider: ${idp}`);
    const auth: Authorization = { clientId, redirectUri, state, challenge, scope, provider: idp };
    startApproval(ctx, res, pending, auth, { provider: providerName, action: '/oauth2/authorize/complete', finish: (d) => finish(res, auth, d) });
  });

  router.post('/oauth2/authorize/complete', (req, res) => {
    const { value, decision } = finishApproval(req, pending);
    finish(res, value, decision);
  });

  router.post('/oauth2/token', (req, res) => {
    const tokenError = (error: string, status = 400) => sendJson(res, status, { error });
    if (!(header(req, 'content-type') ?? '').startsWith('application/x-www-form-urlencoded')) return tokenError('invalid_request');
    const form = formBody(req);
    const grant = form.get('grant_type');
    if (grant !== 'authorization_code') return tokenError(grant ? 'unsupported_grant_type' : 'invalid_request');
    if (form.get('client_id') !== ctx.clientId) return tokenError('invalid_client', 401);
    const codeText = form.get('code') ?? '';
    const verifier = form.get('code_verifier') ?? '';
    if (!codeText || !verifier || !form.get('redirect_uri')) return tokenError('invalid_request');
    const issued = codes.get(codeText);
    // A code is good for one try, right or wrong.
    codes.delete(codeText);
    if (!issued || issued.expiresAt <= Date.now()) return tokenError('invalid_grant');
    if (issued.redirectUri !== form.get('redirect_uri') || issued.clientId !== form.get('client_id')) return tokenError('invalid_grant');
    if (pkceChallenge(verifier) !== issued.challenge) return tokenError('invalid_grant');
    const user = ctx.store.ensureUser(issued.email);
    const tokens = cognitoTokens(ctx, user, { includeEmail: issued.includeEmail, scope: issued.scope });
    sendJson(res, 200, {
      id_token: tokens.IdToken,
      access_token: tokens.AccessToken,
      refresh_token: ctx.store.issueRefreshToken(issued.email, 'cognito'),
      expires_in: ctx.settings.token_lifetime_s,
      token_type: 'Bearer',
    });
  });
}

function errorPage(res: ServerResponse, error: string, description: string): void {
  sendHtml(res, 400, page('Sign-in error', `<h1>An error was encountered with the requested page.</h1><p>${escapeHtml(error)}: ${escapeHtml(description)}</p>`));
}
