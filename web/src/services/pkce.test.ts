// PKCE helpers: the RFC 7636 appendix B vector, the shape of verifiers and
// challenges, and taking the pending verifier from the store.
import { describe, expect, it } from 'vitest';
import { useFakeCredentials } from '../native/testing/fake-credentials';
import { base64UrlEncode, generateCodeChallenge, generateCodeVerifier, storeCodeVerifier, takeCodeVerifier } from './pkce';

describe('PKCE', () => {
  it('meets the RFC 7636 appendix B vector', async () => {
    const octets = [
      116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91,
      88, 5, 88, 83, 132, 141, 121,
    ];
    const verifier = base64UrlEncode(new Uint8Array(octets));
    expect(verifier).toBe('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk');
    await expect(generateCodeChallenge(verifier)).resolves.toBe('E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM');
  });

  it('encodes base64url without padding', () => {
    expect(base64UrlEncode(new Uint8Array([0xfb, 0xff]))).toBe('-_8');
    expect(base64UrlEncode(new Uint8Array([0xff]))).toBe('_w');
  });

  it('makes fresh 64-character verifiers with 43-character challenges of the unreserved alphabet', async () => {
    const verifiers = Array.from({ length: 200 }, generateCodeVerifier);
    expect(new Set(verifiers).size).toBe(verifiers.length);
    for (const verifier of verifiers) expect(verifier).toMatch(/^[A-Za-z0-9_-]{64}$/);
    for (const verifier of verifiers.slice(0, 20)) await expect(generateCodeChallenge(verifier)).resolves.toMatch(/^[A-Za-z0-9_-]{43}$/);
  });
});

describe('pending verifier', () => {
  const fake = useFakeCredentials();

  it('is taken once: the key is removed, a second take yields null and removes nothing', async () => {
    await storeCodeVerifier('the-verifier');
    expect(fake.credentials.values.get('talvexia_code_verifier')).toBe('the-verifier');
    await expect(takeCodeVerifier()).resolves.toBe('the-verifier');
    expect(fake.credentials.values.has('talvexia_code_verifier')).toBe(false);
    await expect(takeCodeVerifier()).resolves.toBeNull();
    expect(fake.native.callsOf('delete_credential')).toHaveLength(1);
  });
});
