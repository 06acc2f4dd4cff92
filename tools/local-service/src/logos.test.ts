import { inflateSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { COMPANIES, logoPath } from './catalog.ts';
import { MAX_SIZED_LOGO } from './logos.ts';
import { startFixture, type Fixture } from './testing.ts';

let f: Fixture;
beforeAll(async () => {
  f = await startFixture();
});
afterAll(() => f.close());

describe('logo host', () => {
  it('serves a decodable 64-pixel PNG at every logo address the catalogue hands out, and 404 elsewhere', async () => {
    for (const company of COMPANIES) {
      const path = logoPath(company);
      if (path === null) continue;
      const res = await fetch(f.service.ready.logos + path);
      expect(res.headers.get('content-type'), path).toBe('image/png');
      const png = Buffer.from(await res.arrayBuffer());
      expect(png.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
      expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([64, 64]);
      const idatLength = png.readUInt32BE(33);
      expect(inflateSync(png.subarray(41, 41 + idatLength)).length).toBe(64 * (1 + 64 * 3));
    }
    const noLogo = COMPANIES.find((c) => c.logo === 'none')!;
    expect((await fetch(`${f.service.ready.logos}/logos/${noLogo.slug}.png`)).status).toBe(404);
    expect((await fetch(`${f.service.ready.logos}/logos/..%2Fstate.json`)).status).toBe(404);
  });

  it('answers /sized/<bytes> with that many bytes, with a Content-Length or, with ?length=omit, without one', async () => {
    for (const [query, declared] of [['', '300000'], ['?length=omit', null]] as const) {
      const res = await fetch(`${f.service.ready.logos}/sized/300000${query}`);
      expect(res.headers.get('content-length')).toBe(declared);
      expect((await res.arrayBuffer()).byteLength).toBe(300_000);
    }
    expect((await fetch(`${f.service.ready.logos}/sized/${MAX_SIZED_LOGO + 1}`)).status).toBe(404);
    expect((await fetch(`${f.service.ready.logos}/sized/big`)).status).toBe(404);
  });
});
