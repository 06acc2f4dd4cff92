// The logo cache against the stand-in's logo host: file names, one file per
// logo whatever its query, the bounded folder, the cap on a download, failed
// downloads that leave earlier files alone, and a host that never answers.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { logoHost } from '../config';
import { base64ToBytes } from '../native/base64';
import type { FakeNative } from '../native/testing/fake-native';
import { installNativeOver, StandIn } from '../testing/stand-in';
import { until } from '../testing/until';
import { cacheCompanyLogo, logoDownloadTimeoutMs, logoFileTail, maxLogoBytes, maxLogoFiles } from './logo-cache';

const dataDir = '/data/ai.talvexia.windows';
const logosDir = `${dataDir}/logos`;

let standIn: StandIn;
let native: FakeNative;

// What the page wrote, by path.
function written(): Map<string, Uint8Array> {
  return new Map(native.callsOf('plugin:fs|write_file').map(({ path, data }) => [path as string, base64ToBytes(data as string)]));
}

async function served(url: string): Promise<Uint8Array> {
  return new Uint8Array(await (await fetch(standIn.route(url))).arrayBuffer());
}

beforeAll(async () => {
  standIn = await StandIn.start();
}, 30_000);
afterAll(() => standIn.stop());
beforeEach(async () => {
  ({ native } = installNativeOver(standIn));
  native
    .answer('plugin:path|resolve_directory', dataDir)
    .answer('plugin:path|join', ({ paths }) => (paths as string[]).join('/'))
    .answer('plugin:fs|mkdir', null)
    .answer('plugin:fs|write_file', null);
  await standIn.control('/faults', undefined, 'DELETE');
  await standIn.forgetRecords();
});
afterEach(() => {
  vi.restoreAllMocks();
  native.uninstall();
});

// A logos folder in memory, each file with the order in which it was written.
function memoryFolder(): Map<string, number> {
  const files = new Map<string, number>();
  let clock = 0;
  native
    .answer('plugin:fs|write_file', ({ path }) => void files.set(path as string, ++clock))
    .answer('plugin:fs|read_dir', ({ path }) =>
      [...files.keys()]
        .filter((file) => file.startsWith(`${path}/`))
        .map((file) => ({ name: file.slice((path as string).length + 1), isFile: true, isDirectory: false, isSymlink: false })),
    )
    .answer('plugin:fs|stat', ({ path }) => ({ isFile: true, mtime: files.get(path as string), atime: null, birthtime: null }))
    .answer('plugin:fs|remove', ({ path }) => void files.delete(path as string));
  return files;
}

describe('file names', () => {
  it.each([
    ['https://logos.example.test/logos/acme.png?v=3', 'acme.png'],
    ['https://logos.example.test/company/12345', '12345.png'],
    ['https://logos.example.test/logos/', 'logo.png'],
    ['https://logos.example.test/a.png?size=64/2', '2.png'],
    ['https://logos.example.test/logos/a\\b.png', null],
    ['https://logos.example.test/logos/c:d.png', null],
    ['https://logos.example.test/logos/..', null],
    ['https://logos.example.test/logos/.', null],
  ])('%s is cached under the name %s', (url, tail) => {
    expect(logoFileTail(url)).toBe(tail);
  });
});

describe('cacheCompanyLogo', () => {
  it('writes the downloaded logo into the logos folder and yields its path', async () => {
    const url = `${logoHost}/logos/acme.png?v=3`;
    const path = await cacheCompanyLogo(url);
    expect(path).toMatch(new RegExp(`^${logosDir}/[0-9a-f]{16}-acme\\.png$`));
    expect(native.callsOf('plugin:fs|mkdir')).toEqual([{ path: logosDir, options: { recursive: true } }]);
    expect(written()).toEqual(new Map([[path, await served(url)]]));
    const [request] = await standIn.requests('logos', '/logos/acme.png');
    expect(request.method).toBe('GET');
  });

  it('gives two companies\' logos with the same last segment files of their own', async () => {
    await standIn.fault({ origin: 'logos', path: '/acme/logo.png', status: 200, body: 'acme' });
    await standIn.fault({ origin: 'logos', path: '/beta/logo.png', status: 200, body: 'beta' });
    const acme = await cacheCompanyLogo(`${logoHost}/acme/logo.png`);
    const beta = await cacheCompanyLogo(`${logoHost}/beta/logo.png`);
    expect(acme).toMatch(/-logo\.png$/);
    expect(beta).toMatch(/-logo\.png$/);
    expect(acme).not.toBe(beta);
    const files = written();
    expect(new TextDecoder().decode(files.get(acme!))).toBe('acme');
    expect(new TextDecoder().decode(files.get(beta!))).toBe('beta');
    // The same address keeps its name.
    await standIn.fault({ origin: 'logos', path: '/acme/logo.png', status: 200, body: 'acme 2' });
    expect(await cacheCompanyLogo(`${logoHost}/acme/logo.png`)).toBe(acme);
  });

  it('keeps one file for a logo whose address differs only in its query', async () => {
    const files = memoryFolder();
    const paths = new Set<string | undefined>();
    for (let version = 1; version <= 30; version += 1) paths.add(await cacheCompanyLogo(`${logoHost}/logos/acme.png?v=${version}&at=${version * 7}`));
    expect(paths.size).toBe(1);
    expect([...files.keys()]).toEqual([...paths]);
  });

  it('keeps the folder bounded: the files written longest ago go first, never the new one', async () => {
    const files = memoryFolder();
    for (let index = 0; index < maxLogoFiles; index += 1) files.set(`${logosDir}/old-${index}.png`, -maxLogoFiles + index);
    const fresh = [await cacheCompanyLogo(`${logoHost}/logos/acme.png`), await cacheCompanyLogo(`${logoHost}/company/12345`)];
    expect(files.size).toBe(maxLogoFiles);
    expect(files.has(`${logosDir}/old-0.png`) || files.has(`${logosDir}/old-1.png`)).toBe(false);
    expect(files.has(`${logosDir}/old-2.png`)).toBe(true);
    for (const path of fresh) expect(files.has(path!)).toBe(true);
  });

  it.each([
    ['declared', 'at the cap', '', maxLogoBytes, true],
    ['declared', 'past the cap', '', maxLogoBytes + 1, false],
    ['counted', 'at the cap', '?length=omit', maxLogoBytes, true],
    ['counted', 'past the cap', '?length=omit', maxLogoBytes + 1, false],
  ])('caches a logo of %s length %s only while it is within the cap', async (_, __, query, size, cached) => {
    const path = await cacheCompanyLogo(`${logoHost}/sized/${size}${query}`);
    expect(path !== undefined).toBe(cached);
    expect([...written().values()].map((bytes) => bytes.length)).toEqual(cached ? [size] : []);
  });

  it('yields nothing and writes nothing for a logo answered 404', async () => {
    expect(await cacheCompanyLogo(`${logoHost}/logos/stark.png`)).toBeUndefined();
    expect(written().size).toBe(0);
  });

  it('gives up on a logo host that never answers', async () => {
    // Node's own fetch runs on the same timers, so the bound is fired by hand.
    const timers = vi.spyOn(globalThis, 'setTimeout');
    await standIn.fault({ origin: 'logos', path: '/logos/acme.png', hang: true });
    let path: string | undefined | null = null;
    void cacheCompanyLogo(`${logoHost}/logos/acme.png`).then((result) => (path = result));
    await until(async () => (await standIn.requests('logos', '/logos/acme.png')).length === 1, 'the request');
    const bound = timers.mock.calls.find(([, delay]) => delay === logoDownloadTimeoutMs);
    expect(bound).toBeDefined();
    expect(path).toBeNull();
    (bound![0] as () => void)();
    await until(() => path === undefined, 'the download to give up');
    expect(written().size).toBe(0);
  });

  it('caches nothing for a name that is no plain file name, and asks the host nothing', async () => {
    expect(await cacheCompanyLogo(`${logoHost}/logos/a\\b.png`)).toBeUndefined();
    expect(native.callsOf('plugin:http|fetch')).toEqual([]);
  });

  it('writes even when the folder cannot be made, and yields nothing when the write fails', async () => {
    native.refuse('plugin:fs|mkdir', 'File exists (os error 17)');
    expect(await cacheCompanyLogo(`${logoHost}/logos/acme.png`)).toMatch(/-acme\.png$/);
    native.refuse('plugin:fs|write_file', 'forbidden path: /data/ai.talvexia.windows/logos');
    expect(await cacheCompanyLogo(`${logoHost}/logos/acme.png`)).toBeUndefined();
  });

  it('yields nothing for an address outside the HTTP scope', async () => {
    expect(await cacheCompanyLogo('https://elsewhere.example.test/logo.png')).toBeUndefined();
  });
});
