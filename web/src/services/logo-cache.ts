// Company logos of job toasts, downloaded into the "logos" folder of the
// application data folder; the native toast shows the file by its path.
// Nothing is read back; the folder keeps the most recently written logos.
import { fetch, fs, path } from '../native';

// A logo host that never answers must not hold the toast back for long.
export const logoDownloadTimeoutMs = 5_000;
// A larger answer is no logo; the toast goes without one.
export const maxLogoBytes = 3 * 1024 * 1024;
// Beyond this many files the oldest written go first.
export const maxLogoFiles = 200;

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

// What identifies the logo: its address without query and fragment, so a
// query that changes per posting reuses the file, while two companies'
// ".../logo.png" never share one.
async function logoTag(url: string): Promise<string> {
  const { origin, pathname } = new URL(url);
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(origin + pathname)));
  return Array.from(digest.subarray(0, 8), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// The body, or null once it passes the bound (declared or counted).
async function readCapped(response: Response): Promise<Uint8Array | null> {
  if (!response.body) return new Uint8Array();
  if (Number(response.headers.get('content-length')) > maxLogoBytes) {
    void response.body.cancel().catch(() => {});
    return null;
  }
  const reader = response.body.getReader();
  const pieces: Uint8Array<ArrayBuffer>[] = [];
  let length = 0;
  for (let piece = await reader.read(); !piece.done; piece = await reader.read()) {
    length += piece.value.length;
    if (length > maxLogoBytes) {
      void reader.cancel().catch(() => {});
      return null;
    }
    pieces.push(piece.value as Uint8Array<ArrayBuffer>);
  }
  return new Uint8Array(await new Blob(pieces).arrayBuffer());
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
    return await readCapped(response);
  } finally {
    clearTimeout(timer);
  }
}

// Removes the oldest written files beyond the bound, never the one just written.
async function pruneLogos(folder: string, justWritten: string): Promise<void> {
  const files = (await fs.readDir(folder)).filter((entry) => entry.isFile);
  if (files.length <= maxLogoFiles) return;
  const others = await Promise.all(
    files
      .filter((entry) => entry.name !== justWritten)
      .map(async (entry) => {
        const file = await path.join(folder, entry.name);
        const info = await fs.stat(file).catch(() => null);
        return { file, writtenAt: info?.mtime?.getTime() ?? 0 };
      }),
  );
  others.sort((a, b) => a.writtenAt - b.writtenAt);
  // Another toast may have removed a file already.
  await Promise.all(others.slice(0, files.length - maxLogoFiles).map(({ file }) => fs.remove(file).catch(() => {})));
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
    const name = `${await logoTag(url)}-${tail}`;
    const file = await path.join(folder, name);
    await fs.writeFile(file, bytes);
    await pruneLogos(folder, name).catch(() => {});
    return file;
  } catch {
    return undefined;
  }
}
