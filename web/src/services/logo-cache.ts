// Company logos of job toasts, downloaded into the "logos" folder of the
// application data folder; the native toast shows the file by its path.
// Nothing is read back or deleted here.
import { fetch, fs, path } from '../native';

// A logo host that never answers must not hold the toast back for long.
export const logoDownloadTimeoutMs = 5_000;

// The readable tail of a logo's file name: the URL's text after its last "/",
// cut at the first "?", "logo" when empty, ".png" added when it has no dot.
// Null when that is no plain file-name component.
export function logoFileTail(url: string): string | null {
  let name = url.slice(url.lastIndexOf('/') + 1);
  const query = name.indexOf('?');
  if (query !== -1) name = name.slice(0, query);
  if (name === '') name = 'logo';
  if (!name.includes('.')) name += '.png';
  if (name === '.' || name === '..' || name.includes('\\') || name.includes(':')) return null;
  return name;
}

// Unique per full address, so two companies' ".../logo.png" never share a
// file and a later download cannot change a toast already on screen.
async function addressTag(url: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(url)));
  return Array.from(digest.subarray(0, 8), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

async function download(url: string): Promise<Uint8Array | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), logoDownloadTimeoutMs);
  try {
    const response = await fetch(url, { method: 'GET', signal: controller.signal });
    if (!response.ok) {
      void response.body?.cancel().catch(() => {});
      return null;
    }
    return new Uint8Array(await response.arrayBuffer());
  } finally {
    clearTimeout(timer);
  }
}

// The cached logo's path, or undefined on any failure.
export async function cacheCompanyLogo(url: string): Promise<string | undefined> {
  try {
    const tail = logoFileTail(url);
    if (tail === null) return undefined;
    const bytes = await download(url);
    if (bytes === null) return undefined;
    const folder = await path.join(await path.appDataDir(), 'logos');
    await fs.mkdir(folder, { recursive: true }).catch(() => {});
    const file = await path.join(folder, `${await addressTag(url)}-${tail}`);
    await fs.writeFile(file, bytes);
    return file;
  } catch {
    return undefined;
  }
}
