// Bytes as the native side takes and gives them: Base64 text.

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const piece = 0x8000; // keeps the argument list of fromCharCode small
  for (let at = 0; at < bytes.length; at += piece) {
    binary += String.fromCharCode(...bytes.subarray(at, at + piece));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
