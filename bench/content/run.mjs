// Decoding the showroom's gallery catalog: `decodeCaseGalleryCatalog` (src/services/remoteCatalog.ts,
// every member, limit, address rule and tree check) against `JSON.parse` of the same bytes, rounds
// interleaved so both meet the same machine state. The catalog is the stack's generated one of
// 100,000 pictures and 2,000 categories, fetched once from a velmo-devstack this script starts.
//
//   node bench/content/run.mjs [--build build-devstack] [--rounds 9]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { parseArgs } from 'node:util';
import { build } from 'vite';

import { startDevstack } from '../../tests/web/devstack.mjs';

const root = resolve(import.meta.dirname, '../..');
const { values } = parseArgs({
  options: {
    build: { type: 'string', default: 'build-devstack' },
    rounds: { type: 'string', default: '9' },
  },
});
const buildDir = resolve(root, values.build);
const rounds = Number(values.rounds);
const CATALOG_PATH =
  '/velmo/app-content/2026-08-04-v1/catalogs/bench/VelmoCaseGalleryCatalog-100000.json';

const work = mkdtempSync(join(tmpdir(), 'velmo-content-bench-'));

/** Starts the stack on free ports, fetches the catalog with curl, stops the stack. */
async function fetchCatalog() {
  const { addresses, stop } = await startDevstack(buildDir, work, join(work, 'stack.log'));
  try {
    return execFileSync(
      'curl',
      [
        '-sf',
        '--cacert',
        join(buildDir, 'devstack/tls/ca.pem'),
        '--connect-to',
        `cdn.velmo.test:443:127.0.0.1:${addresses.httpsPort}`,
        `https://cdn.velmo.test${CATALOG_PATH}`,
      ],
      { maxBuffer: 256 * 1024 * 1024 },
    ).toString('utf8');
  } finally {
    await stop();
  }
}

/** src/services/remoteCatalog.ts and what it imports, as one ES module. */
async function loadDecoder() {
  const profile = readFileSync(join(root, 'config/local.json'), 'utf8');
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root,
    define: { __VELMO_PROFILE__: profile },
    build: {
      write: false,
      minify: false,
      target: 'es2022',
      lib: {
        entry: join(root, 'src/services/remoteCatalog.ts'),
        formats: ['es'],
        fileName: 'catalog',
      },
    },
  });
  const file = join(work, 'remoteCatalog.mjs');
  writeFileSync(file, (Array.isArray(result) ? result[0] : result).output[0].code);
  return import(file);
}

try {
  const text = await fetchCatalog();
  const { decodeCaseGalleryCatalog } = await loadDecoder();
  const warm = decodeCaseGalleryCatalog(JSON.parse(text)); // warm-up, and proof it decodes
  if (warm.items.length !== 100_000) throw new Error(`decoded ${warm.items.length} pictures`);

  const parse = [];
  const decode = [];
  for (let round = 0; round < rounds; round += 1) {
    const measure = {
      parse: () => {
        const started = performance.now();
        JSON.parse(text);
        parse.push(performance.now() - started);
      },
      decode: () => {
        const value = JSON.parse(text);
        const started = performance.now();
        decodeCaseGalleryCatalog(value);
        decode.push(performance.now() - started);
      },
    };
    const order = round % 2 === 0 ? ['parse', 'decode'] : ['decode', 'parse'];
    for (const step of order) measure[step]();
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const parseMs = median(parse);
  const decodeMs = median(decode);
  console.log(
    `catalog: 100,000 pictures, ${(Buffer.byteLength(text) / 2 ** 20).toFixed(1)} MiB of JSON`,
  );
  console.log(
    `JSON.parse ${parseMs.toFixed(1)} ms, decode ${decodeMs.toFixed(1)} ms (medians of ${rounds})`,
  );
  console.log(`decode / JSON.parse = ${(decodeMs / parseMs).toFixed(2)} (goal <= 2.5)`);
  console.log(
    `(JSON.parse + decode) / JSON.parse = ${((parseMs + decodeMs) / parseMs).toFixed(2)}`,
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
