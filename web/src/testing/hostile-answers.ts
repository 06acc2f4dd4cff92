// Answers of the service as anyone in its place could shape them, for the
// property suites: any JSON, markup, and addresses of schemes other than the
// web's, mixed into records that otherwise look like the real ones.
import fc from 'fast-check';
import { expect } from 'vitest';
import type { FakeNative } from '../native/testing/fake-native';

// Markup that would show up as an element carrying data-injected if a text
// were ever put into the page as HTML.
export const markupTexts = [
  '<img src="x" data-injected onerror="window.__injected = true">',
  '<b data-injected>bold</b>',
  '"><svg data-injected onload="window.__injected = true">',
];

export const foreignAddresses = [
  'javascript:window.__injected = true',
  ' JavaScript:alert(1)',
  'file:///etc/passwd',
  'data:text/html,<b>x</b>',
  'brisqueltane://auth?code=1',
  'mailto:someone@example.test',
  'ftp://files.example.test/',
  '//elsewhere.example.test/',
  'vbscript:msgbox',
  '\\\\server\\share',
];

export const hostileText = fc.oneof(fc.string(), fc.constantFrom(...markupTexts, ...foreignAddresses));

export const anyValue: fc.Arbitrary<unknown> = fc.oneof(
  hostileText,
  fc.jsonValue(),
  fc.constantFrom(undefined, null, NaN, -0, Number.MAX_SAFE_INTEGER + 2, 1e21),
);

// Mostly the kind of value the service sends, sometimes anything at all.
export function field<T>(plausible: fc.Arbitrary<T>, weight = 3): fc.Arbitrary<unknown> {
  return fc.oneof({ weight, arbitrary: plausible }, { weight: 1, arbitrary: anyValue });
}

// A record whose keys other than `requiredKeys` may each be missing.
export function answerRecord(fields: Record<string, fc.Arbitrary<unknown>>, requiredKeys: string[] = []): fc.Arbitrary<unknown> {
  return fc.oneof({ weight: 9, arbitrary: fc.record(fields, { requiredKeys }) }, { weight: 1, arbitrary: anyValue });
}

// Lets the page's pending work (an opener's await, say) run to its end.
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

export function expectNoMarkup(container: HTMLElement): void {
  expect(container.querySelector('[data-injected]')).toBeNull();
  expect((window as { __injected?: boolean }).__injected).toBeUndefined();
}

// Every address handed to the desktop's opener is a web address.
export function expectWebAddressesOnly(native: FakeNative): void {
  for (const { path } of native.callsOf('plugin:shell|open')) {
    expect(typeof path).toBe('string');
    expect(new URL(path as string).protocol).toMatch(/^https?:$/);
  }
}
