// PKCE (RFC 7636) for the hosted sign-in pages, over Web Crypto: the page's
// scheme is a secure context.
import { credentialKeys } from '../config';
import { bytesToBase64 } from '../native/base64';
import { readCredential, removeCredential, writeCredential } from './credentials';

// base64url without padding (RFC 4648).
export function base64UrlEncode(bytes: Uint8Array): string {
  return bytesToBase64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// 48 random bytes: 64 characters of the unreserved alphabet.
export function generateCodeVerifier(): string {
  return base64UrlEncode(crypto.getRandomValues(new Uint8Array(48)));
}

// The S256 challenge: SHA-256 of the verifier's UTF-8 bytes, 43 characters.
export async function generateCodeChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64UrlEncode(new Uint8Array(digest));
}

export const codeChallengeMethod = 'S256';

export function storeCodeVerifier(verifier: string): Promise<void> {
  return writeCredential(credentialKeys.codeVerifier, verifier);
}

// The pending verifier, removed from the store as it is taken.
export async function takeCodeVerifier(): Promise<string | null> {
  const verifier = await readCredential(credentialKeys.codeVerifier);
  if (verifier === null) return null;
  await removeCredential(credentialKeys.codeVerifier);
  return verifier;
}
