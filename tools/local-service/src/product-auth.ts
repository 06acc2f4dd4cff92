// The product service's sign-in routes: auth configuration, quick sign-in,
// one-time e-mail codes, the native refresh and the social (WorkOS) start page
// that ends in a link of the app's URL scheme.
import type { ServerResponse } from 'node:http';
import { finishApproval, Pending, startApproval, type Decision } from './approval.ts';
import { cognitoTokens, nativeAccessToken, normalEmail, type Context } from './context.ts';
import { HttpError, jsonBody, redirect, requireString, sendJson, type Request, type Router } from './http.ts';

/** Where the social sign-in may send its result. */
export const SOCIAL_REDIRECTS = ['brisqueltane://callback'];
const SOCIAL_PROVIDERS = ['google', 'apple'];

export function addProductAuthRoutes(router: Router, ctx: Context): void {
  router.get('/api/auth/config', (req, res) => {
    const deviceId = req.query.get('device_id');
    ctx.records.add('auth_config', { device_id: deviceId });
    sendJson(res, 200, { auth_provider: ctx.settings.auth_provider });
  });

  router.post('/api/auth/quick-auth', (req, res) => quickAuth(ctx, req, res, 'cognito'));
  router.post('/api/auth/workos/quick-auth', (req, res) => quickAuth(ctx, req, res, 'native'));

  for (const base of ['/api/auth/workos', '/api/auth/native']) {
    router.post(`${base}/otp/send`, (req, res) => {
      const email = normalEmail(jsonBody(req).email);
      ctx.store.ensureUser(email);
      ctx.codes.send(email, 'otp');
      sendJson(res, 200, { sent: true });
    });
    router.post(`${base}/otp/verify`, (req, res) => {
      const body = jsonBody(req);
      const email = normalEmail(body.email);
      const code = requireString(body, 'code').trim();
      const user = ctx.store.user(email);
      if (!user) throw new HttpError(404, 'user_not_found', 'No account found with this email.');
      const result = ctx.codes.check(email, 'otp', code);
      if (result !== 'ok') {
        throw new HttpError(401, 'invalid_code', result === 'mismatch' ? 'The code is not right.' : 'No valid code is pending; ask for a new one.');
      }
      sendJson(res, 200, nativeSession(ctx, email));
    });
  }

  router.post('/api/auth/native/token', (req, res) => {
    const token = requireString(jsonBody(req), 'refresh_token');
    const rec = ctx.store.refreshToken(token, 'native');
    const user = rec && ctx.store.user(rec.email);
    if (!user) throw new HttpError(401, 'invalid_refresh_token', 'The refresh token is not valid or has expired.');
    sendJson(res, 200, { access_token: nativeAccessToken(ctx, user), token_type: 'Bearer', expires_in: ctx.settings.token_lifetime_s });
  });

  const socialPending = new Pending<{ redirectUri: string }>();
  router.get('/api/auth/workos/social/start', (req, res) => {
    const provider = req.query.get('provider') ?? '';
    const redirectUri = req.query.get('redirect_uri') ?? '';
    if (!SOCIAL_PROVIDERS.includes(provider)) throw new HttpError(400, 'invalid_provider', `Unknown provider "${provider}".`);
    if (!SOCIAL_REDIRECTS.includes(redirectUri)) throw new HttpError(400, 'invalid_redirect_uri', `"${redirectUri}" is not an allowed redirect address.`);
    startApproval(ctx, res, socialPending, { redirectUri }, {
      provider: provider === 'google' ? 'Google' : 'Apple',
      action: '/api/auth/workos/social/complete',
      finish: (decision) => finishSocial(ctx, res, redirectUri, decision),
    });
  });
  router.post('/api/auth/workos/social/complete', (req, res) => {
    const { value, decision } = finishApproval(req, socialPending);
    finishSocial(ctx, res, value.redirectUri, decision);
  });
}

function quickAuth(ctx: Context, req: Request, res: ServerResponse, kind: 'cognito' | 'native'): void {
  const email = normalEmail(jsonBody(req).email);
  if (!ctx.settings.quick_auth) return sendJson(res, 200, { requires_otp: true });
  const user = ctx.store.ensureUser(email);
  if (kind === 'native') return sendJson(res, 200, { requires_otp: false, ...nativeSession(ctx, email) });
  const tokens = cognitoTokens(ctx, user);
  sendJson(res, 200, {
    requires_otp: false,
    id_token: tokens.IdToken,
    access_token: tokens.AccessToken,
    refresh_token: ctx.store.issueRefreshToken(email, 'cognito'),
    token_type: 'Bearer',
    expires_in: ctx.settings.token_lifetime_s,
  });
}

function nativeSession(ctx: Context, email: string, includeEmail = true): Record<string, unknown> {
  const user = ctx.store.ensureUser(email);
  return {
    access_token: nativeAccessToken(ctx, user, { includeEmail }),
    refresh_token: ctx.store.issueRefreshToken(email, 'native'),
    token_type: 'Bearer',
    expires_in: ctx.settings.token_lifetime_s,
  };
}

function finishSocial(ctx: Context, res: ServerResponse, redirectUri: string, decision: Decision): void {
  const params = new URLSearchParams();
  if (decision.approved) {
    for (const [k, v] of Object.entries(nativeSession(ctx, decision.email, ctx.settings.hosted_sign_in.include_email))) params.set(k, String(v));
  } else {
    params.set('error', 'access_denied');
    params.set('error_description', 'The user cancelled the sign-in.');
  }
  redirect(res, `${redirectUri}#${params.toString()}`);
}
