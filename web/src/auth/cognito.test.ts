// The identity-provider request against the stand-in's user pool: what is
// sent, the call counters, and how each refusal maps to a CognitoError, with
// its analytics event and the text handed to the screen.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cognitoConfig } from '../config';
import type { FakeNative } from '../native/testing/fake-native';
import { trackEvent } from '../services/analytics';
import { installNativeOver, StandIn } from '../testing/stand-in';
import { CognitoError, cognitoRequest, type CognitoErrorType } from './cognito';

vi.mock('../services/analytics', () => ({ trackEvent: vi.fn() }));

let standIn: StandIn;
let native: FakeNative;
const showError = vi.fn();

beforeAll(async () => {
  standIn = await StandIn.start();
}, 30_000);
afterAll(() => standIn.stop());
beforeEach(async () => {
  ({ native } = installNativeOver(standIn));
  localStorage.clear();
  showError.mockClear();
  vi.mocked(trackEvent).mockClear();
  await standIn.control('/faults', undefined, 'DELETE');
  await standIn.forgetRecords();
});
afterEach(() => native.uninstall());

const failure = (pending: Promise<unknown>) => pending.then(() => null, (error: unknown) => error);

describe('request', () => {
  it('posts the action with its target header and counts each call', async () => {
    localStorage.setItem('__cognito_SignUp_count', 'not a number');
    const request = {
      ClientId: cognitoConfig.clientId,
      Username: 'new.user@example.test',
      Password: 'Aa1!temporary-password',
      UserAttributes: [{ Name: 'email', Value: 'new.user@example.test' }],
    };
    await cognitoRequest('SignUp', request, showError);
    await failure(cognitoRequest('ForgotPassword', { ClientId: cognitoConfig.clientId, Username: 'nobody@example.test' }, showError));
    await failure(cognitoRequest('ForgotPassword', { ClientId: cognitoConfig.clientId, Username: 'nobody@example.test' }, showError));

    const [sent] = await standIn.requests('idp');
    expect(sent).toMatchObject({ method: 'POST', path: '/', body: JSON.stringify(request) });
    expect(sent.headers['content-type']).toBe('application/x-amz-json-1.1');
    expect(sent.headers['x-amz-target']).toBe('AWSCognitoIdentityProviderService.SignUp');
    expect(localStorage.getItem('__cognito_SignUp_count')).toBe('1');
    expect(localStorage.getItem('__cognito_ForgotPassword_count')).toBe('2');
  });

  it("maps the pool's own refusal of an unknown user, quietly", async () => {
    const error = await failure(cognitoRequest('ForgotPassword', { ClientId: cognitoConfig.clientId, Username: 'nobody@example.test' }, showError));
    expect(error).toBeInstanceOf(CognitoError);
    expect(error).toMatchObject({ name: 'CognitoError', type: 'USER_NOT_FOUND', message: 'USER_NOT_FOUND' });
    expect(showError).not.toHaveBeenCalled();
    expect(trackEvent).not.toHaveBeenCalled();
  });

  it('fails with the parse error when the answer is not JSON, whatever the status', async () => {
    await standIn.fault({ origin: 'idp', path: '/', status: 200, body: 'not json' });
    await expect(cognitoRequest('SignUp', {}, showError)).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe('refusals', () => {
  type Row = [string, Record<string, unknown>, CognitoErrorType, string, string | null];
  it.each<Row>([
    ['user not found', { __type: 'UserNotFoundException', message: 'User does not exist.' }, 'USER_NOT_FOUND', 'USER_NOT_FOUND', null],
    ['user not confirmed', { __type: 'UserNotConfirmedException', message: 'User is not confirmed.' }, 'USER_NOT_CONFIRMED', 'USER_NOT_CONFIRMED', null],
    ['wrong code', { __type: 'CodeMismatchException', message: 'Invalid code provided.' }, 'CODE_INVALID', 'Invalid code provided.', null],
    ['expired code', { __type: 'ExpiredCodeException', message: 'Code expired.' }, 'CODE_INVALID', 'Code expired.', null],
    ['expired code, no message', { __type: 'ExpiredCodeException' }, 'CODE_INVALID', 'CODE_INVALID', null],
    ['not authorized', { __type: 'NotAuthorizedException', message: 'Incorrect username or password.' }, 'NOT_AUTHORIZED', 'Incorrect username or password.', 'Incorrect username or password.'],
    ['not authorized, namespaced', { __type: 'com.amazon#NotAuthorizedException' }, 'NOT_AUTHORIZED', 'NOT_AUTHORIZED', 'Verification failed. Please try again.'],
    ['another type', { __type: 'InvalidPasswordException', message: 'Password too weak.' }, 'REQUEST_FAILED', 'Password too weak.', 'Password too weak.'],
    ['no type', { message: 'Something broke.' }, 'REQUEST_FAILED', 'Something broke.', 'Something broke.'],
    ['nothing at all', {}, 'REQUEST_FAILED', 'REQUEST_FAILED', 'Verification failed. Please try again.'],
  ])('%s', async (_, answer, type, message, shown) => {
    await standIn.fault({ origin: 'idp', path: '/', status: 400, body: JSON.stringify(answer) });
    const error = await failure(cognitoRequest('InitiateAuth', {}, showError));
    expect(error).toBeInstanceOf(CognitoError);
    expect(error).toMatchObject({ type, message });
    if (shown === null) {
      expect(showError).not.toHaveBeenCalled();
      expect(trackEvent).not.toHaveBeenCalled();
    } else {
      expect(showError).toHaveBeenCalledExactlyOnceWith(shown);
      expect(trackEvent).toHaveBeenCalledExactlyOnceWith('Auth Error', {
        stage: 'cognito_InitiateAuth',
        error_type: (answer.__type as string | undefined) ?? 'unknown',
        error_message: (answer.message as string | undefined) ?? 'unknown',
        status_code: 400,
      });
    }
  });
});
