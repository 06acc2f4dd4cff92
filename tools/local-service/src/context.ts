// What every handler shares: state, settings, records, the token issuer and the
// bearer-token check of the product API.
import { randomUUID } from 'node:crypto';
import type { Origins } from './catalog.ts';
import type { CodeBook } from './codes.ts';
import type { Faults } from './faults.ts';
import { header, HttpError, type Request } from './http.ts';
import { signJwt, verifyJwt, type Claims } from './jwt.ts';
import type { Records } from './records.ts';
import type { Settings } from './settings.ts';
import type { Store, User } from './store.ts';

export interface Context {
  origins: Origins;
  clientId: string;
  store: Store;
  settings: Settings;
  records: Records;
  faults: Faults;
  codes: CodeBook;
  jwtKey: Buffer;
  log: (line: string) => void;
}

/** Issuer of identity-provider tokens; never contains "/native". */
export function cognitoIssuer(ctx: Context): string {
  return `${ctx.origins.idp}/us-east-1_LocalPool`;
}

/** Issuer of the product service's own tokens (one-time code, quick and social sign-in). */
export function nativeIssuer(ctx: Context): string {
  return `${ctx.origins.api}/api/auth/native`;
}

function baseClaims(ctx: Context, user: User, iss: string): Claims {
  const iat = Math.floor(Date.now() / 1000);
  return { sub: user.sub, iss, iat, exp: iat + ctx.settings.token_lifetime_s, jti: randomUUID() };
}

export interface CognitoTokens {
  IdToken: string;
  AccessToken: string;
}

export function cognitoTokens(ctx: Context, user: User, opts: { includeEmail?: boolean; scope?: string } = {}): CognitoTokens {
  const iss = cognitoIssuer(ctx);
  const id: Claims = {
    ...baseClaims(ctx, user, iss),
    aud: ctx.clientId,
    token_use: 'id',
    auth_time: Math.floor(Date.now() / 1000),
    'cognito:username': user.sub,
  };
  if (opts.includeEmail !== false) Object.assign(id, { email: user.email, email_verified: true });
  const access: Claims = {
    ...baseClaims(ctx, user, iss),
    client_id: ctx.clientId,
    token_use: 'access',
    scope: opts.scope ?? 'aws.cognito.signin.user.admin',
    username: user.sub,
  };
  return { IdToken: signJwt(id, ctx.jwtKey), AccessToken: signJwt(access, ctx.jwtKey) };
}

export function nativeAccessToken(ctx: Context, user: User, opts: { includeEmail?: boolean } = {}): string {
  const claims: Claims = { ...baseClaims(ctx, user, nativeIssuer(ctx)), token_use: 'access' };
  if (opts.includeEmail !== false) claims.email = user.email;
  return signJwt(claims, ctx.jwtKey);
}

/** The user of a request's bearer token; 401 when it is missing, foreign or expired. */
export function authenticate(ctx: Context, req: Request): User {
  const auth = header(req, 'authorization') ?? '';
  const m = /^Bearer (\S+)$/.exec(auth);
  const challenge = (error: string) => ({ 'WWW-Authenticate': `Bearer error="${error}"` });
  if (!m) throw new HttpError(401, 'not_authenticated', 'A bearer token is required.', { 'WWW-Authenticate': 'Bearer' });
  const result = verifyJwt(m[1]!, ctx.jwtKey);
  if (!result.ok) {
    const expired = result.reason === 'expired';
    throw new HttpError(401, expired ? 'token_expired' : 'invalid_token', expired ? 'The token has expired.' : 'The token is not valid.', challenge('invalid_token'));
  }
  const user = ctx.store.userBySub(result.claims.sub);
  if (!user) throw new HttpError(401, 'invalid_token', 'The token names no known user.', challenge('invalid_token'));
  return user;
}

/** The typed address as the app sends it: trimmed, lower case; 400 when it is not an address. */
export function normalEmail(value: unknown): string {
  if (typeof value !== 'string') throw new HttpError(400, 'invalid_email', 'The field "email" is required.');
  const email = value.trim().toLowerCase();
  if (!/^[^\s@]+@[^\s@]+$/.test(email)) throw new HttpError(400, 'invalid_email', `"${value}" is not an e-mail address.`);
  return email;
}
