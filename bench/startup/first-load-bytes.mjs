// Lists what the interface loads before its first render, per chunk: the page, the entry
// module and what it preloads, and the style sheets, with their raw and Brotli sizes (Brotli at
// quality 11, as a measure of their compressed size; the asset table stores Zstandard frames); then the font files those style sheets name, which the
// engine fetches once text uses them.
//
//   node bench/startup/first-load-bytes.mjs [BUILD_DIR]
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const built = join(resolve(process.argv[2] ?? 'build'), 'interface');
const brotli = (bytes) =>
  brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

const html = readFileSync(join(built, 'index.html'), 'utf8');
const referenced = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)].map((match) => match[1]);
const rows = ['/index.html', ...referenced].map((path) => {
  const bytes = readFileSync(join(built, path === '/index.html' ? 'index.html' : path.slice(1)));
  return { path, raw: bytes.length, brotli: brotli(bytes) };
});
const fonts = new Set();
for (const { path } of rows.filter((row) => row.path.endsWith('.css'))) {
  const css = readFileSync(join(built, path.slice(1)), 'utf8');
  for (const match of css.matchAll(/url\((\/assets\/[^)]+\.woff2)\)/g)) fonts.add(match[1]);
}
const fontRows = [...fonts].map((path) => {
  const bytes = readFileSync(join(built, path.slice(1)));
  return { path, raw: bytes.length, brotli: brotli(bytes) };
});
const sum = (list, key) => list.reduce((total, row) => total + row[key], 0);
console.log('| Chunk | Bytes | Brotli |\n| --- | --- | --- |');
for (const row of rows) console.log(`| \`${row.path}\` | ${row.raw} | ${row.brotli} |`);
console.log(`| before first render | ${sum(rows, 'raw')} | ${sum(rows, 'brotli')} |`);
for (const row of fontRows) console.log(`| \`${row.path}\` (font) | ${row.raw} | ${row.brotli} |`);
console.log(`| fonts named | ${sum(fontRows, 'raw')} | ${sum(fontRows, 'brotli')} |`);
