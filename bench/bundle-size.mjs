// Bytes of all JavaScript of a built front end, raw and brotli-compressed the
// way the asset table compresses (quality 11, text mode), beside the figures
// of the asset table's budget. Where the build left source maps beside the
// scripts, it also says what weighs most: the bytes of the minified output
// that each package (or folder of the front end's own source) produced.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const budget = { raw: 470_154, brotli: 137_677 };
const [dist, most = '15'] = process.argv.slice(2);
if (!dist) {
  console.error('usage: node bench/bundle-size.mjs DIST [ROWS]');
  process.exit(2);
}

const brotliSize = (bytes) =>
  brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;

const files = (dir) => readdirSync(dir).flatMap((name) => (statSync(join(dir, name)).isDirectory() ? files(join(dir, name)) : [join(dir, name)]));
const scripts = files(dist).filter((path) => /\.m?js$/.test(path));
let raw = 0;
let brotli = 0;
for (const path of scripts) {
  const bytes = readFileSync(path);
  raw += bytes.length;
  brotli += brotliSize(bytes);
}
const number = (n) => n.toLocaleString('en-US');
const share = (n, of) => `${((100 * n) / of).toFixed(1)} %`;
console.log(`front end (release bundle), all JavaScript in ${scripts.length} file(s):`);
console.log(`  raw     ${number(raw).padStart(9)} bytes   budget ${number(budget.raw).padStart(9)}   ${share(raw, budget.raw)}`);
console.log(`  brotli  ${number(brotli).padStart(9)} bytes   budget ${number(budget.brotli).padStart(9)}   ${share(brotli, budget.brotli)}`);

// Source map "mappings": per generated line, segments of Base64 VLQ numbers
// whose first field is the column and second the source index (both relative).
const base64 = new Map([...'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'].map((c, i) => [c, i]));
function decodeSegment(segment) {
  const fields = [];
  let value = 0;
  let shift = 0;
  for (const c of segment) {
    const digit = base64.get(c);
    value += (digit & 31) << shift;
    if (digit & 32) {
      shift += 5;
    } else {
      fields.push(value & 1 ? -(value >>> 1) : value >>> 1);
      value = 0;
      shift = 0;
    }
  }
  return fields;
}

// The generated text of one script, split by the source it came from.
function textBySource(code, map) {
  const bySource = new Map();
  const add = (source, text) => bySource.set(source, (bySource.get(source) ?? '') + text);
  const lines = code.split('\n');
  let source = 0;
  map.mappings.split(';').forEach((mapping, index) => {
    const line = lines[index] ?? '';
    let column = 0;
    const starts = [];
    for (const segment of mapping.split(',').filter(Boolean)) {
      const fields = decodeSegment(segment);
      column += fields[0];
      if (fields.length > 1) source += fields[1];
      starts.push([column, fields.length > 1 ? map.sources[source] : null]);
    }
    add(null, line.slice(0, starts[0]?.[0] ?? line.length));
    starts.forEach(([from, name], i) => add(name, line.slice(from, starts[i + 1]?.[0] ?? line.length)));
  });
  return bySource;
}

// A package under node_modules, a folder of the front end's source, or the
// bundler's own glue.
function owner(source) {
  if (source === null) return '(bundler)';
  const pkg = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(source);
  if (pkg) return pkg[1];
  const own = /(?:^|\/)src\/([^/]+)\//.exec(source);
  return own ? `src/${own[1]}/` : source.replace(/^(\.\.\/)+/, '');
}

const byOwner = new Map();
for (const path of scripts.filter((script) => existsSync(`${script}.map`))) {
  const map = JSON.parse(readFileSync(`${path}.map`, 'utf8'));
  for (const [source, text] of textBySource(readFileSync(path, 'utf8'), map)) {
    byOwner.set(owner(source), (byOwner.get(owner(source)) ?? '') + text);
  }
}
if (byOwner.size > 0 && Number(most) > 0) {
  const rows = [...byOwner].map(([name, text]) => [name, Buffer.from(text)]).sort((a, b) => b[1].length - a[1].length);
  console.log(`what weighs most (minified bytes produced; brotli of each alone):`);
  for (const [name, bytes] of rows.slice(0, Number(most))) {
    console.log(`  ${number(bytes.length).padStart(9)}  ${number(brotliSize(bytes)).padStart(8)}  ${name}`);
  }
  if (rows.length > Number(most)) console.log(`  (${rows.length - Number(most)} more)`);
}
