// Bytes of all JavaScript of a built front end, raw and brotli-compressed the
// way the asset table compresses (quality 11, text mode), beside the figures
// of the asset table's budget.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const budget = { raw: 470_154, brotli: 137_677 };
const dist = process.argv[2];
if (!dist) {
  console.error('usage: node bench/bundle-size.mjs DIST');
  process.exit(2);
}

const files = (dir) => readdirSync(dir).flatMap((name) => (statSync(join(dir, name)).isDirectory() ? files(join(dir, name)) : [join(dir, name)]));
const scripts = files(dist).filter((path) => /\.m?js$/.test(path));
let raw = 0;
let brotli = 0;
for (const path of scripts) {
  const bytes = readFileSync(path);
  raw += bytes.length;
  brotli += brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;
}
const number = (n) => n.toLocaleString('en-US');
const share = (n, of) => `${((100 * n) / of).toFixed(1)} %`;
console.log(`front end (release bundle), all JavaScript in ${scripts.length} file(s):`);
console.log(`  raw     ${number(raw).padStart(9)} bytes   budget ${number(budget.raw).padStart(9)}   ${share(raw, budget.raw)}`);
console.log(`  brotli  ${number(brotli).padStart(9)} bytes   budget ${number(budget.brotli).padStart(9)}   ${share(brotli, budget.brotli)}`);
