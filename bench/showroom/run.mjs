// The smart showroom's rail and category switch and the product grid's keystrokes, measured in
// the host's web view (the automation host under Xvfb, WebDriver) and in Chromium in the same
// run, on the interface's own components bundled with synthetic data (bench/showroom/harness.tsx).
//
//   VELMO_BUILD_DIR=build node bench/showroom/run.mjs [--steps 600] [--rounds 5] [--keystrokes 24]
import { readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

import { bundleHarness, inHostWebView, installExpression } from '../harnessPage.mjs';

const root = resolve(import.meta.dirname, '../..');
const { values } = parseArgs({
  options: {
    steps: { type: 'string', default: '600' },
    rounds: { type: 'string', default: '5' },
    keystrokes: { type: 'string', default: '24' },
    engines: { type: 'string', default: 'host,chromium' },
  },
});
const steps = Number(values.steps);
const rounds = Number(values.rounds);
const keystrokes = Number(values.keystrokes);
const VIEWPORT = { width: 1600, height: 1000 };

/** The harness and the interface code it renders, as one classic script and its style sheet. */
const bundle = () =>
  bundleHarness({
    entry: 'bench/showroom/harness.tsx',
    name: 'VelmoShowroomBench',
    alias: [
      {
        find: /^\.\.\/content\/products$/,
        replacement: resolve(root, 'bench/showroom/productsShim.ts'),
      },
    ],
  });

const products = JSON.parse(readFileSync(resolve(root, 'public/content/products.json'), 'utf8'));

async function measureAll(evaluate) {
  const idle = await evaluate(`window.__showroomBench.idleFrames(20000, ${steps})`);
  const rail = await evaluate(`window.__showroomBench.railStepping(20000, ${steps})`);
  const railShort = await evaluate(
    `window.__showroomBench.railStepping(200, ${Math.min(steps, 300)})`,
  );
  const switches = await evaluate(`window.__showroomBench.categorySwitch(${rounds})`);
  const grids = [];
  for (const count of [445, 20000]) {
    grids.push(
      await evaluate(`window.__showroomBench.productKeystrokes(
        window.__benchCatalog, ${count}, ${keystrokes})`),
    );
  }
  return { idle, rail, railShort, switches, grids };
}

const catalogExpression = `(() => {
  window.__benchCatalog = window.__showroomBench.mergedProducts(${JSON.stringify(products)});
  return window.__benchCatalog.products.length;
})()`;

async function inChromium(code) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--enable-precise-memory-info'],
  });
  try {
    const page = await browser.newPage({ viewport: VIEWPORT });
    await page.setContent(
      '<!doctype html><meta charset="utf-8"><body><div id="root"></div></body>',
    );
    const evaluate = (expression) => page.evaluate(expression);
    await evaluate(installExpression(code));
    await evaluate(catalogExpression);
    return { engine: `Chromium ${browser.version()}`, ...(await measureAll(evaluate)) };
  } finally {
    await browser.close();
  }
}

const ms = (value) => `${value.toFixed(1)} ms`;
const mib = (bytes) => (bytes === null ? 'n/a' : `${(bytes / 1024 / 1024).toFixed(1)} MiB`);

function report({ engine, idle, rail, railShort, switches, grids }) {
  console.log(`\n${engine}`);
  console.log(
    `  peer: the same frame loop over the mounted rail, no steps: frame p50 ${ms(idle.p50)}, p95 ${ms(idle.p95)}`,
  );
  for (const run of [rail, railShort]) {
    console.log(
      `  rail, ${run.count} pictures, ${run.steps} steps (one per frame): frame p50 ${ms(run.p50)}, ` +
        `p95 ${ms(run.p95)}, max ${ms(run.max)}; step work p95 ${ms(run.workP95)}; ` +
        `at most ${run.buttons} buttons in the DOM`,
    );
  }
  for (const s of switches) {
    console.log(
      `  switch to ${s.label}, ${s.count} pictures: first ${ms(s.firstMs)}, again ${ms(s.cachedMs)}, ` +
        `naive ${ms(s.naiveMs)} (${(s.naiveMs / s.firstMs).toFixed(1)}x); click to thumbnail ${ms(s.clickToThumbnailMs)}`,
    );
  }
  for (const g of grids) {
    console.log(
      `  product grid, ${g.count} products, ${g.keystrokes} keystrokes: p50 ${ms(g.p50)}, ` +
        `p95 ${ms(g.p95)}, max ${ms(g.max)}; ${g.domNodes} DOM nodes; heap ${mib(g.heapBytes)}`,
    );
  }
}

const code = await bundle();
const engines = values.engines.split(',');
const results = [];
if (engines.includes('host')) {
  results.push(
    await inHostWebView(VIEWPORT, async (evaluate) => {
      await evaluate(installExpression(code));
      await evaluate(catalogExpression);
      return measureAll(evaluate);
    }),
  );
}
if (engines.includes('chromium')) results.push(await inChromium(code));
for (const result of results) report(result);
console.log(`\nmachine: ${cpus().length} cores, ${cpus()[0]?.model ?? 'unknown CPU'}`);
