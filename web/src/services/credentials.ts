// The user's secrets in the native credential store, under the fixed key
// names. The wrappers add no handling: a command's error text reaches the caller.
import { credentialKeys, type CredentialKey } from '../config';
import { commands } from '../native';

export function writeCredential(key: CredentialKey, value: string): Promise<void> {
  return commands.saveCredential(key, value);
}

export function readCredential(key: CredentialKey): Promise<string | null> {
  return commands.getCredential(key);
}

export function removeCredential(key: CredentialKey): Promise<void> {
  return commands.deleteCredential(key);
}

// The session's four keys; the device id, the auth provider and a pending
// code verifier outlive a sign-out.
const sessionKeys: readonly CredentialKey[] = [
  credentialKeys.idToken,
  credentialKeys.accessToken,
  credentialKeys.refreshToken,
  credentialKeys.userEmail,
];

export const credentialStore = Object.freeze({
  getIdToken: () => readCredential(credentialKeys.idToken),
  getAccessToken: () => readCredential(credentialKeys.accessToken),
  getRefreshToken: () => readCredential(credentialKeys.refreshToken),
  getUserEmail: () => readCredential(credentialKeys.userEmail),
  getDeviceId: () => readCredential(credentialKeys.deviceId),
  setIdToken: (value: string) => writeCredential(credentialKeys.idToken, value),
  setAccessToken: (value: string) => writeCredential(credentialKeys.accessToken, value),
  setRefreshToken: (value: string) => writeCredential(credentialKeys.refreshToken, value),
  setUserEmail: (value: string) => writeCredential(credentialKeys.userEmail, value),
  setDeviceId: (value: string) => writeCredential(credentialKeys.deviceId, value),
  // All four removals start at once; the first failure rejects, the others run on.
  async clearAll(): Promise<void> {
    await Promise.all(sessionKeys.map((key) => removeCredential(key)));
  },
});
