import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, control, startFixture, type Fixture } from './testing.ts';
import { keyPaths, PLATFORM } from './updates.ts';

let f: Fixture;
let scratch: string;
beforeAll(async () => {
  f = await startFixture();
  scratch = mkdtempSync(join(tmpdir(), 'local-service-update-'));
});
afterAll(() => f.close());

/** Fetches the manifest's package and checks it with the real minisign against the given key. */
async function verifyWithMinisign(pubkeyBase64: string): Promise<{ manifest: Record<string, any>; pkg: Buffer }> {
  const manifest = (await call(f.service.ready.manifest)).body;
  const entry = manifest.platforms[PLATFORM];
  const pkg = Buffer.from(await (await fetch(entry.url)).arrayBuffer());
  writeFileSync(join(scratch, 'pkg'), pkg);
  writeFileSync(join(scratch, 'pkg.minisig'), Buffer.from(entry.signature, 'base64'));
  writeFileSync(join(scratch, 'key.pub'), Buffer.from(pubkeyBase64, 'base64'));
  execFileSync('minisign', ['-V', '-H', '-p', join(scratch, 'key.pub'), '-m', join(scratch, 'pkg'), '-x', join(scratch, 'pkg.minisig')], { stdio: 'pipe' });
  return { manifest, pkg };
}

describe('update host', () => {
  it('offers the running version at start, with a package signed by the data folder key', async () => {
    const pubkey = f.service.ready.update_pubkey!;
    expect(pubkey).toHaveLength(152);
    const keyFile = Buffer.from(pubkey, 'base64').toString('utf8').split('\n');
    // minisign writes the key id without its leading zeros.
    expect(keyFile[0]).toMatch(/^untrusted comment: minisign public key [0-9A-F]{1,16}$/);
    expect((await control(f.service, '/update-key')).body.pubkey).toBe(pubkey);

    const { manifest } = await verifyWithMinisign(pubkey);
    expect(manifest).toMatchObject({ version: '1.6.19', notes: expect.any(String) });
    expect(Number.isNaN(Date.parse(manifest.pub_date))).toBe(false);
    expect(statSync(keyPaths(f.dataDir).sec).mode & 0o077).toBe(0);
  });

  it('publishes a newer release from a given file, still verifiable, and refuses a version that is not semantic', async () => {
    const file = join(scratch, 'talvexia-new');
    writeFileSync(file, 'new program bytes\n');
    const published = await control(f.service, '/update', { version: '1.6.20', notes: 'Faster alerts.', package_path: file });
    expect(published.status).toBe(200);
    const { manifest, pkg } = await verifyWithMinisign(f.service.ready.update_pubkey!);
    expect(manifest.version).toBe('1.6.20');
    expect(manifest.notes).toBe('Faster alerts.');
    expect(pkg.toString()).toBe('new program bytes\n');

    expect((await control(f.service, '/update', { version: 'v2' })).status).toBe(400);
    expect((await call(f.service.ready.manifest)).body.version).toBe('1.6.20');
  });

  it('keeps the key pair across restarts', async () => {
    const before = readFileSync(keyPaths(f.dataDir).pub, 'utf8');
    await f.restart();
    expect(readFileSync(keyPaths(f.dataDir).pub, 'utf8')).toBe(before);
    await verifyWithMinisign(f.service.ready.update_pubkey!);
  });

  it('signs with a key another data folder does not trust', async () => {
    const other = await startFixture();
    try {
      await expect(verifyWithMinisign(other.service.ready.update_pubkey!)).rejects.toThrow();
    } finally {
      await other.close();
    }
  });
});
