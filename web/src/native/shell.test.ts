// Only web addresses leave the page for the desktop's browser.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openInBrowser, openWebAddress } from './shell';
import { FakeNative, installFakeNative } from './testing/fake-native';

let native: FakeNative;

beforeEach(() => {
  native = installFakeNative().answer('plugin:shell|open', null);
});
afterEach(() => native.uninstall());

describe('openWebAddress', () => {
  it.each([
    ['https://jobs.example.test/posting/7?ref=feed', true],
    ['http://127.0.0.1:4010/account', true],
    ['HTTPS://jobs.example.test/', true],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['mailto:someone@example.test', false],
    ['brisqueltane://callback', false],
    ['/relative/path', false],
    ['', false],
  ])('%s opens: %s', async (address, opens) => {
    expect(await openWebAddress(address)).toBe(opens);
    expect(native.callsOf('plugin:shell|open')).toEqual(opens ? [{ path: address }] : []);
  });

  it('passes a refusal of the native side on', async () => {
    native.refuse('plugin:shell|open', 'Not allowed to open url');
    await expect(openWebAddress('https://jobs.example.test/')).rejects.toThrow('Not allowed to open url');
  });
});

describe('openInBrowser', () => {
  it.each([
    ['a refusal of the native side', 'https://jobs.example.test/', 'error', true],
    ['an address that is no web address', 'file:///etc/passwd', 'warn', false],
  ] as const)('logs %s instead of throwing', async (_, address, level, refused) => {
    if (refused) native.refuse('plugin:shell|open', 'Not allowed to open url');
    const logged = vi.spyOn(console, level).mockImplementation(() => {});
    await expect(openInBrowser(address)).resolves.toBeUndefined();
    expect(logged).toHaveBeenCalledOnce();
    logged.mockRestore();
  });
});
