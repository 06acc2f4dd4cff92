// The credential wrappers over the native commands: the seven key names,
// errors passed on unchanged, and the sign-out's clearAll.
import { describe, expect, it } from 'vitest';
import { useFakeCredentials } from '../native/testing/fake-credentials';
import { credentialStore, readCredential, removeCredential, writeCredential } from './credentials';

const fake = useFakeCredentials();

describe('wrappers', () => {
  it('write, read and remove one key through the three commands', async () => {
    await writeCredential('talvexia_user_email', 'ann@example.test');
    expect(fake.native.callsOf('save_credential')).toEqual([{ key: 'talvexia_user_email', value: 'ann@example.test' }]);
    await expect(readCredential('talvexia_user_email')).resolves.toBe('ann@example.test');
    await removeCredential('talvexia_user_email');
    await expect(readCredential('talvexia_user_email')).resolves.toBeNull();
    await expect(removeCredential('talvexia_user_email')).resolves.toBeUndefined();
  });

  it("reject with the command's error text unchanged", async () => {
    const text = 'Failed to decode credential: Invalid symbol 33, offset 0.';
    fake.credentials.fail('get', 'talvexia_id_token', text);
    await expect(readCredential('talvexia_id_token')).rejects.toBe(text);
  });

  it.each([
    ['IdToken', 'talvexia_id_token'],
    ['AccessToken', 'talvexia_access_token'],
    ['RefreshToken', 'talvexia_refresh_token'],
    ['UserEmail', 'talvexia_user_email'],
    ['DeviceId', 'talvexia_device_id'],
  ] as const)('credentialStore keeps %s under %s', async (name, key) => {
    await credentialStore[`set${name}`](`value of ${name}`);
    expect(fake.credentials.values.get(key)).toBe(`value of ${name}`);
    await expect(credentialStore[`get${name}`]()).resolves.toBe(`value of ${name}`);
  });
});

describe('clearAll', () => {
  const everyKey = {
    talvexia_id_token: 'id',
    talvexia_access_token: 'access',
    talvexia_refresh_token: 'refresh',
    talvexia_user_email: 'ann@example.test',
    talvexia_device_id: 'win-abc',
    talvexia_code_verifier: 'verifier',
    talvexia_auth_provider: 'native',
  };

  it('removes the session and keeps the device id, the provider and a pending verifier', async () => {
    for (const [key, value] of Object.entries(everyKey)) fake.credentials.values.set(key, value);
    await credentialStore.clearAll();
    expect(Object.fromEntries(fake.credentials.values)).toEqual({
      talvexia_device_id: 'win-abc',
      talvexia_code_verifier: 'verifier',
      talvexia_auth_provider: 'native',
    });
  });

  it('rejects on the first failed removal while the others still run to their end', async () => {
    for (const [key, value] of Object.entries(everyKey)) fake.credentials.values.set(key, value);
    let release: () => void = () => {};
    const held = new Promise<void>((done) => (release = done));
    fake.native.answer('delete_credential', async ({ key }) => {
      if (key === 'talvexia_access_token') throw 'Failed to delete credential file: Permission denied';
      if (key === 'talvexia_user_email') await held;
      fake.credentials.values.delete(key as string);
      return null;
    });
    await expect(credentialStore.clearAll()).rejects.toBe('Failed to delete credential file: Permission denied');
    expect(fake.credentials.values.has('talvexia_user_email')).toBe(true);
    release();
    await new Promise((done) => setTimeout(done, 0));
    expect([...fake.credentials.values.keys()].sort()).toEqual(['talvexia_access_token', 'talvexia_auth_provider', 'talvexia_code_verifier', 'talvexia_device_id']);
  });
});
