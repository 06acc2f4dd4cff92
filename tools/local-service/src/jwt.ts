// HS256 JSON Web Tokens under the service's own key, so that the app can read
// sub/email/iss/exp as from the real issuers and the service can check them.
import { createHmac, timingSafeEqual } from 'node:crypto';

export type Claims = Record<string, unknown> & { sub: string; iss: string; exp: number; iat: number };

const HEADER = base64url(Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT', kid: 'local-service' })));

export function base64url(bytes: Buffer): string {
  return bytes.toString('base64url');
}

export function signJwt(claims: Claims, key: Buffer): string {
  const payload = base64url(Buffer.from(JSON.stringify(claims)));
  const signature = createHmac('sha256', key).update(`${HEADER}.${payload}`).digest();
  return `${HEADER}.${payload}.${base64url(signature)}`;
}

export type VerifyResult = { ok: true; claims: Claims } | { ok: false; reason: 'malformed' | 'bad_signature' | 'expired' };

export function verifyJwt(token: string, key: Buffer, nowSeconds = Math.floor(Date.now() / 1000)): VerifyResult {
  const parts = token.split('.');
  if (parts.length !== 3) return { ok: false, reason: 'malformed' };
  const [head, payload, sig] = parts as [string, string, string];
  let header: unknown;
  let claims: unknown;
  try {
    header = JSON.parse(Buffer.from(head, 'base64url').toString('utf8'));
    claims = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
  } catch {
    return { ok: false, reason: 'malformed' };
  }
  if (!header || (header as { alg?: unknown }).alg !== 'HS256') return { ok: false, reason: 'bad_signature' };
  const expected = createHmac('sha256', key).update(`${head}.${payload}`).digest();
  const given = Buffer.from(sig, 'base64url');
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return { ok: false, reason: 'bad_signature' };
  const c = claims as Partial<Claims>;
  if (typeof c.sub !== 'string' || typeof c.exp !== 'number') return { ok: false, reason: 'malformed' };
  if (nowSeconds >= c.exp) return { ok: false, reason: 'expired' };
  return { ok: true, claims: c as Claims };
}
