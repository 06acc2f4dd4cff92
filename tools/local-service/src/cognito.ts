// The identity provider's API: one POST "/" per action named by X-Amz-Target,
// JSON in and out, errors as {"__type", "message"} with status 400.
import type { ServerResponse } from 'node:http';
import { randomUUID } from 'node:crypto';
import { cognitoTokens, type Context } from './context.ts';
import { bodyText, header, sendJson, type Request, type Router } from './http.ts';
import { hashPassword, passwordMatches } from './store.ts';

const TARGET_PREFIX = 'AWSCognitoIdentityProviderService.';

class CognitoFault extends Error {
  constructor(
    readonly type: string,
    message: string,
  ) {
    super(message);
  }
}

type Body = Record<string, unknown>;

function str(body: Body, name: string): string {
  const v = body[name];
  if (typeof v !== 'string' || v === '') throw new CognitoFault('InvalidParameterException', `Missing required parameter ${name}`);
  return v;
}

function username(body: Body): string {
  return str(body, 'Username').trim().toLowerCase();
}

/** The pool's default policy: 8 characters with upper, lower, digit and symbol. */
function checkPassword(password: string): void {
  const missing = [
    [password.length >= 8, 'Password not long enough'],
    [/[A-Z]/.test(password), 'Password must have uppercase characters'],
    [/[a-z]/.test(password), 'Password must have lowercase characters'],
    [/[0-9]/.test(password), 'Password must have numeric characters'],
    [/[^A-Za-z0-9]/.test(password), 'Password must have symbol characters'],
  ].find(([ok]) => !ok);
  if (missing) throw new CognitoFault('InvalidPasswordException', `Password did not conform with policy: ${missing[1] as string}`);
}

function delivery(email: string): Body {
  const [local, domain] = email.split('@');
  return { CodeDeliveryDetails: { Destination: `${local![0]}***@${domain![0]}***`, DeliveryMedium: 'EMAIL', AttributeName: 'email' } };
}

function codeFault(result: 'mismatch' | 'expired' | 'none'): CognitoFault {
  return result === 'mismatch'
    ? new CognitoFault('CodeMismatchException', 'Invalid verification code provided, please try again.')
    : new CognitoFault('ExpiredCodeException', 'Invalid code provided, please request a code again.');
}

const NO_USER = () => new CognitoFault('UserNotFoundException', 'Username/client id combination not found.');

function actions(ctx: Context): Record<string, (body: Body) => Body> {
  return {
    InitiateAuth(body) {
      const flow = str(body, 'AuthFlow');
      const params = (body.AuthParameters ?? {}) as Record<string, unknown>;
      if (flow === 'USER_PASSWORD_AUTH') {
        const email = String(params.USERNAME ?? '').trim().toLowerCase();
        const password = String(params.PASSWORD ?? '');
        if (!email || !password) throw new CognitoFault('InvalidParameterException', 'Missing required parameter USERNAME or PASSWORD');
        const user = ctx.store.user(email);
        if (!user) throw NO_USER();
        if (!passwordMatches(password, user.password_hash)) throw new CognitoFault('NotAuthorizedException', 'Incorrect username or password.');
        if (!user.confirmed) throw new CognitoFault('UserNotConfirmedException', 'User is not confirmed.');
        const tokens = cognitoTokens(ctx, user);
        return {
          ChallengeParameters: {},
          AuthenticationResult: { ...tokens, RefreshToken: ctx.store.issueRefreshToken(email, 'cognito'), ExpiresIn: ctx.settings.token_lifetime_s, TokenType: 'Bearer' },
        };
      }
      if (flow === 'REFRESH_TOKEN_AUTH' || flow === 'REFRESH_TOKEN') {
        const rec = ctx.store.refreshToken(String(params.REFRESH_TOKEN ?? ''), 'cognito');
        const user = rec && ctx.store.user(rec.email);
        if (!user) throw new CognitoFault('NotAuthorizedException', 'Invalid Refresh Token');
        return { ChallengeParameters: {}, AuthenticationResult: { ...cognitoTokens(ctx, user), ExpiresIn: ctx.settings.token_lifetime_s, TokenType: 'Bearer' } };
      }
      throw new CognitoFault('InvalidParameterException', `Unsupported AuthFlow ${flow}`);
    },

    SignUp(body) {
      const email = username(body);
      const password = str(body, 'Password');
      checkPassword(password);
      if (ctx.store.user(email)) throw new CognitoFault('UsernameExistsException', 'An account with the given email already exists.');
      const user = ctx.store.ensureUser(email, false);
      user.password_hash = hashPassword(password);
      ctx.store.save();
      ctx.codes.send(email, 'signup');
      return { UserConfirmed: false, UserSub: user.sub, ...delivery(email) };
    },

    ConfirmSignUp(body) {
      const email = username(body);
      const code = str(body, 'ConfirmationCode');
      const user = ctx.store.user(email);
      if (!user) throw NO_USER();
      if (user.confirmed) throw new CognitoFault('NotAuthorizedException', 'User cannot be confirmed. Current status is CONFIRMED');
      const result = ctx.codes.check(email, 'signup', code);
      if (result !== 'ok') throw codeFault(result);
      user.confirmed = true;
      ctx.store.save();
      return {};
    },

    ResendConfirmationCode(body) {
      const email = username(body);
      const user = ctx.store.user(email);
      if (!user) throw NO_USER();
      if (user.confirmed) throw new CognitoFault('InvalidParameterException', 'User is already confirmed.');
      ctx.codes.send(email, 'signup');
      return delivery(email);
    },

    ForgotPassword(body) {
      const email = username(body);
      const user = ctx.store.user(email);
      if (!user) throw NO_USER();
      if (!user.confirmed) throw new CognitoFault('UserNotConfirmedException', 'User is not confirmed.');
      ctx.codes.send(email, 'reset');
      return delivery(email);
    },

    ConfirmForgotPassword(body) {
      const email = username(body);
      const code = str(body, 'ConfirmationCode');
      const password = str(body, 'Password');
      const user = ctx.store.user(email);
      if (!user) throw NO_USER();
      checkPassword(password);
      const result = ctx.codes.check(email, 'reset', code);
      if (result !== 'ok') throw codeFault(result);
      user.password_hash = hashPassword(password);
      ctx.store.save();
      return {};
    },
  };
}

export function addCognitoRoutes(router: Router, ctx: Context): void {
  const table = actions(ctx);
  router.post('/', (req, res) => answer(ctx, table, req, res));
}

function answer(ctx: Context, table: Record<string, (body: Body) => Body>, req: Request, res: ServerResponse): void {
  const fail = (type: string, message: string) =>
    sendJson(res, 400, { __type: type, message }, { 'Content-Type': 'application/x-amz-json-1.1', 'x-amzn-ErrorType': type, 'x-amzn-RequestId': randomUUID() });
  const target = header(req, 'x-amz-target') ?? '';
  const action = target.startsWith(TARGET_PREFIX) ? target.slice(TARGET_PREFIX.length) : '';
  const handler = Object.hasOwn(table, action) ? table[action] : undefined;
  if (!handler) return fail('UnknownOperationException', `Unknown operation ${target}`);
  let body: Body;
  try {
    const parsed: unknown = JSON.parse(bodyText(req) || '{}');
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error('not an object');
    body = parsed as Body;
  } catch {
    return fail('SerializationException', 'Request body is not a JSON object.');
  }
  if (body.ClientId !== ctx.clientId) return fail('ResourceNotFoundException', `User pool client ${String(body.ClientId)} does not exist.`);
  try {
    sendJson(res, 200, handler(body), { 'Content-Type': 'application/x-amz-json-1.1', 'x-amzn-RequestId': randomUUID() });
  } catch (e) {
    if (e instanceof CognitoFault) return fail(e.type, e.message);
    throw e;
  }
}
