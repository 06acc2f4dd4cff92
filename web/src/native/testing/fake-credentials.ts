// The three credential commands over a map, for tests of their callers.
// A key can be made to fail its reads, writes or deletions with a text.
import { afterEach, beforeEach } from 'vitest';
import { installFakeNative, type FakeNative } from './fake-native';

type Operation = 'get' | 'save' | 'delete';

export interface FakeCredentials {
  readonly values: Map<string, string>;
  fail(operation: Operation, key: string, text: string): void;
}

export function serveCredentials(native: FakeNative, initial: Record<string, string> = {}): FakeCredentials {
  const values = new Map(Object.entries(initial));
  const failures = new Map<string, string>();
  const check = (operation: Operation, key: unknown) => {
    const text = failures.get(`${operation} ${String(key)}`);
    if (text !== undefined) throw text;
  };
  native.answer('get_credential', async ({ key }) => {
    check('get', key);
    return values.get(key as string) ?? null;
  });
  native.answer('save_credential', async ({ key, value }) => {
    check('save', key);
    values.set(key as string, value as string);
    return null;
  });
  native.answer('delete_credential', async ({ key }) => {
    check('delete', key);
    values.delete(key as string);
    return null;
  });
  return {
    values,
    fail: (operation, key, text) => void failures.set(`${operation} ${key}`, text),
  };
}

// A fake native side with a credential store, installed for each test of the
// calling suite and removed after it.
export function useFakeCredentials(): { native: FakeNative; credentials: FakeCredentials } {
  const fixture = {} as { native: FakeNative; credentials: FakeCredentials };
  beforeEach(() => {
    fixture.native = installFakeNative();
    fixture.credentials = serveCredentials(fixture.native);
  });
  afterEach(() => fixture.native.uninstall());
  return fixture;
}
