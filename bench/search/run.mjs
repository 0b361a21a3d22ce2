// The local search: building the index, and keystroke to results, with the carried content and a
// synthetic library of 40,000 entries, against the peer that normalises every entry's texts on
// every keystroke. Measured in the host's web view (the automation host under Xvfb, WebDriver)
// and in Chromium in the same run, on the interface's own search page
// (bench/search/harness.tsx).
//
//   VELMO_BUILD_DIR=build node bench/search/run.mjs [--rounds 5] [--entries 40000]
//     [--engines host,chromium]
import { readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

import { bundleHarness, inHostWebView, installExpression } from '../harnessPage.mjs';

const root = resolve(import.meta.dirname, '../..');
const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '5' },
    entries: { type: 'string', default: '40000' },
    engines: { type: 'string', default: 'host,chromium' },
  },
});
const rounds = Number(values.rounds);
const entries = Number(values.entries);
const VIEWPORT = { width: 1600, height: 1000 };

// Typing and erasing words one character at a time, as a user would.
const words = ['门板 pmma', '实木复合', '衣柜', 'velmo', '现代简约', '安装'];
const TYPED = words.flatMap((word) => {
  const prefixes = [...word].map((_, n) => [...word].slice(0, n + 1).join(''));
  return [...prefixes, ...prefixes.slice(0, -1).reverse()];
});

/** The harness bundled with the interface's index module ("indexed") or the peer in its place. */
function bundle(variant) {
  const shim = resolve(root, 'bench/search/sourcesShim.ts');
  const alias = [
    { find: /^\.\.\/content\/content$/, replacement: shim },
    { find: /^\.\.\/content\/products$/, replacement: shim },
  ];
  if (variant === 'peer') {
    alias.push({
      find: /^\.\.\/components\/search\/searchIndex$/,
      replacement: resolve(root, 'bench/search/perKeystrokeSearch.ts'),
    });
  }
  return bundleHarness({
    entry: 'bench/search/harness.tsx',
    name: `VelmoSearchBench_${variant}`,
    alias,
    define: { __SEARCH_VARIANT__: JSON.stringify(variant) },
  });
}

const carried = (name) =>
  JSON.parse(readFileSync(resolve(root, `public/content/${name}.json`), 'utf8'));
const files = {
  products: carried('products'),
  legacyCases: carried('legacy-cases'),
  documents: carried('documents'),
};

async function measureAll(evaluate, code) {
  const bench = (variant, call) => evaluate(`window.__searchBench.${variant}.${call}`);
  let sizes;
  for (const variant of ['indexed', 'peer']) {
    await evaluate(installExpression(code[variant]));
    sizes = await bench(variant, `prepareLibraries(${JSON.stringify(files)}, ${entries})`);
  }
  const typed = JSON.stringify(TYPED);
  const results = { sizes, libraries: {} };
  for (const name of ['real', 'synthetic']) {
    const page = { indexed: [], peer: [] };
    // Alternated runs, so a slow phase of the shared machine falls on both sides.
    for (let round = 0; round < rounds; round += 1) {
      const order = round % 2 === 0 ? ['indexed', 'peer'] : ['peer', 'indexed'];
      for (const variant of order) {
        page[variant].push(await bench(variant, `pageKeystrokes('${name}', ${typed}, 1)`));
      }
    }
    results.libraries[name] = {
      build: await bench('indexed', `indexBuild('${name}', ${Math.max(rounds, 10)})`),
      search: await bench('indexed', `searchTimes('${name}', ${typed}, ${rounds})`),
      page,
    };
  }
  return results;
}

async function inChromium(code) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox'],
  });
  try {
    const page = await browser.newPage({ viewport: VIEWPORT });
    await page.setContent(
      '<!doctype html><meta charset="utf-8"><body><div id="root"></div></body>',
    );
    const evaluate = (expression) => page.evaluate(expression);
    return { engine: `Chromium ${browser.version()}`, ...(await measureAll(evaluate, code)) };
  } finally {
    await browser.close();
  }
}

const ms = (value) => `${value.toFixed(1)} ms`;
const pooled = (runs, key) => {
  const values = runs.map((run) => run[key]).sort((a, b) => a - b);
  return values[Math.floor(values.length / 2)];
};

function report({ engine, sizes, libraries }) {
  console.log(`\n${engine}`);
  for (const [name, { build: built, search, page }] of Object.entries(libraries)) {
    console.log(`  ${name} (${sizes[name]} entries)`);
    console.log(`    index build: p50 ${ms(built.p50)}, p95 ${ms(built.p95)}`);
    console.log(
      `    search alone, ${search.indexed.samples} keystrokes: indexed p50 ${ms(search.indexed.p50)}, ` +
        `p95 ${ms(search.indexed.p95)}; per-keystroke normalisation p50 ${ms(search.peer.p50)}, ` +
        `p95 ${ms(search.peer.p95)} (p95 ratio ${(search.peer.p95 / search.indexed.p95).toFixed(1)}x)`,
    );
    const indexedP95 = pooled(page.indexed, 'p95');
    const peerP95 = pooled(page.peer, 'p95');
    console.log(
      `    keystroke to results on the page, ${page.indexed[0].samples} keystrokes x ${page.indexed.length} runs ` +
        `(median of the runs): indexed p50 ${ms(pooled(page.indexed, 'p50'))}, p95 ${ms(indexedP95)}; ` +
        `per-keystroke normalisation p50 ${ms(pooled(page.peer, 'p50'))}, p95 ${ms(peerP95)} ` +
        `(p95 ratio ${(peerP95 / indexedP95).toFixed(1)}x)`,
    );
  }
}

const code = { indexed: await bundle('indexed'), peer: await bundle('peer') };
const engines = values.engines.split(',');
const results = [];
if (engines.includes('chromium')) results.push(await inChromium(code));
if (engines.includes('host')) {
  results.push(await inHostWebView(VIEWPORT, (evaluate) => measureAll(evaluate, code), 900_000));
}
for (const result of results) report(result);
console.log(`\nmachine: ${cpus().length} cores, ${cpus()[0]?.model ?? 'unknown CPU'}`);
