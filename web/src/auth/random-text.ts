// Random text of a given alphabet from the system's secure random bytes.
// Each character is uniform: bytes past the last whole multiple of the
// alphabet's length are drawn again rather than folded onto its start.
export function randomText(alphabet: string, length: number): string {
  const limit = 256 - (256 % alphabet.length);
  let text = '';
  while (text.length < length) {
    for (const byte of crypto.getRandomValues(new Uint8Array(length - text.length))) {
      if (byte < limit) text += alphabet[byte % alphabet.length];
    }
  }
  return text;
}
