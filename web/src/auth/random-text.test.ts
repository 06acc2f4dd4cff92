// Random text: only the alphabet's characters, the length asked for, and
// bytes that would favour the alphabet's start drawn again.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { randomText } from './random-text';

afterEach(() => vi.restoreAllMocks());

describe('randomText', () => {
  it.each([
    ['0123456789abcdefghijklmnopqrstuvwxyz', 13],
    ['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*', 20],
  ])('gives %s characters only, %i of them', (alphabet, length) => {
    const text = randomText(alphabet, length);
    expect(text).toHaveLength(length);
    expect([...text].every((character) => alphabet.includes(character))).toBe(true);
  });

  it('draws again for bytes past the last whole multiple of the alphabet', () => {
    // 36 characters: bytes from 252 on would give "0" to "3" once more often than the rest.
    const draws = [new Uint8Array([252, 1, 255]), new Uint8Array([35])];
    vi.spyOn(crypto, 'getRandomValues').mockImplementation(<T extends ArrayBufferView | null>(array: T): T => {
      (array as unknown as Uint8Array).set(draws.shift()!.subarray(0, (array as unknown as Uint8Array).length));
      return array;
    });
    expect(randomText('0123456789abcdefghijklmnopqrstuvwxyz', 2)).toBe('1z');
  });
});
