// The logo host: a small PNG per company, drawn on first request.
import { deflateSync } from 'node:zlib';
import { companyById, logoCompanyBySlug, type Company } from './catalog.ts';
import { HttpError, type Router } from './http.ts';

const SIZE = 64;

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

/** A square in the company's colour with a white disc in the middle, as RGB PNG. */
export function logoPng(company: Company): Buffer {
  const [r, g, b] = company.color;
  const rows: Buffer[] = [];
  const mid = (SIZE - 1) / 2;
  for (let y = 0; y < SIZE; y++) {
    const row = Buffer.alloc(1 + SIZE * 3);
    for (let x = 0; x < SIZE; x++) {
      const inside = (x - mid) ** 2 + (y - mid) ** 2 < (SIZE * 0.28) ** 2;
      row.set(inside ? [255, 255, 255] : [r, g, b], 1 + x * 3);
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(SIZE, 0);
  ihdr.writeUInt32BE(SIZE, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8-bit RGB, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export function addLogoRoutes(router: Router): void {
  const cache = new Map<string, Buffer>();
  const serve = (company: Company | undefined, res: import('node:http').ServerResponse) => {
    if (!company || company.logo === 'none') throw new HttpError(404, 'not_found', 'No such logo.');
    let png = cache.get(company.slug);
    if (!png) cache.set(company.slug, (png = logoPng(company)));
    res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length, 'Cache-Control': 'public, max-age=3600' });
    res.end(png);
  };
  router.get('/logos/:file', (req, res) => {
    const m = /^([a-z0-9-]+)\.png$/.exec(req.params.file ?? '');
    serve(m ? logoCompanyBySlug(m[1]!) : undefined, res);
  });
  router.get('/company/:id', (req, res) => serve(companyById(Number(req.params.id)), res));
  router.get('/sized/:bytes', (req, res) => serveSized(req.params.bytes ?? '', req.query.get('length') !== 'omit', res));
}

/** Largest body `/sized/<bytes>` answers. */
export const MAX_SIZED_LOGO = 64 * 1024 * 1024;

/** A PNG signature padded to `bytes`, with or without a Content-Length (then sent in pieces). */
function serveSized(text: string, declareLength: boolean, res: import('node:http').ServerResponse): void {
  const bytes = /^[0-9]+$/.test(text) ? Number(text) : NaN;
  if (!(bytes >= 8 && bytes <= MAX_SIZED_LOGO)) throw new HttpError(404, 'not_found', `A size from 8 to ${MAX_SIZED_LOGO} bytes.`);
  const body = Buffer.alloc(bytes, 0x20);
  body.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  res.writeHead(200, declareLength ? { 'Content-Type': 'image/png', 'Content-Length': bytes } : { 'Content-Type': 'image/png' });
  const piece = 256 * 1024;
  for (let at = 0; at < bytes; at += piece) res.write(body.subarray(at, at + piece));
  res.end();
}
