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
import { pairRatios, summarize } from '../stats.mjs';

const root = resolve(import.meta.dirname, '../..');
const { values } = parseArgs({
  options: {
    steps: { type: 'string', default: '600' },
    rounds: { type: 'string', default: '5' },
    keystrokes: { type: 'string', default: '24' },
    engines: { type: 'string', default: 'host,chromium' },
    bisect: { type: 'boolean', default: false },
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

/**
 * Where a stepping frame's time goes: the rail with parts of its styles switched off, and frames
 * that only repaint a box of a given size.
 */
const RAIL_VARIANTS = [
  ['as shipped', {}],
  ['instant scroll', { instantScroll: true }],
  ['no fade-in', { css: '.progressive-image{opacity:1!important;transition:none!important}' }],
  ['no pictures', { css: '.showroom-thumbnails__item img{visibility:hidden}' }],
  ['no number badge', { css: '.showroom-thumbnails__number{display:none}' }],
  [
    'square, not clipped',
    { css: '.showroom-thumbnails__item{border-radius:0!important;overflow:visible!important}' },
  ],
  ['plain scrollbar', { css: '.showroom-thumbnails{scrollbar-width:auto;scrollbar-color:auto}' }],
];

async function bisectAll(evaluate) {
  const variants = [];
  for (const [label, variant] of RAIL_VARIANTS) {
    const run = await evaluate(
      `window.__showroomBench.railStepping(20000, ${steps}, ${JSON.stringify(variant)})`,
    );
    variants.push({ label, ...run });
  }
  const repaints = [];
  for (const [width, height] of [
    [16, 16],
    [1600, 90],
    [1600, 1000],
  ]) {
    repaints.push(
      await evaluate(`window.__showroomBench.repaintFrames(${width}, ${height}, ${steps})`),
    );
  }
  return { variants, repaints };
}

function reportBisect({ engine, variants, repaints }) {
  console.log(`\n${engine}`);
  for (const v of variants) {
    console.log(
      `  rail, ${v.label}: frame p50 ${ms(v.p50)}, p95 ${ms(v.p95)}; step work p95 ${ms(v.workP95)}`,
    );
  }
  for (const r of repaints) {
    console.log(
      `  repaint ${r.width} x ${r.height} only: frame p50 ${ms(r.p50)}, p95 ${ms(r.p95)}`,
    );
  }
}

/** The stage's backdrop as it was before: blurred at full size. */
const FULL_SIZE_BLUR = {
  withStage: true,
  css:
    '.showroom-stage__backdrop{top:-40px;left:-40px;width:calc(100% + 80px);' +
    'height:calc(100% + 80px);padding:0;filter:blur(32px) saturate(1.1);transform:none}',
};

/** The showroom's step (stage and rail) as shipped and with the full-size blur, alternated. */
async function stagePairs(evaluate) {
  const shipped = [];
  const fullSize = [];
  const stageSteps = Math.min(steps, 100);
  const step = (variant) =>
    evaluate(
      `window.__showroomBench.railStepping(20000, ${stageSteps}, ${JSON.stringify(variant)})`,
    );
  for (let round = 0; round < rounds; round += 1) {
    if (round % 2 === 0) {
      shipped.push(await step({ withStage: true }));
      fullSize.push(await step(FULL_SIZE_BLUR));
    } else {
      fullSize.push(await step(FULL_SIZE_BLUR));
      shipped.push(await step({ withStage: true }));
    }
  }
  const p50 = (runs) => summarize(runs.map((run) => run.p50));
  const p95 = (runs) => summarize(runs.map((run) => run.p95));
  return {
    steps: stageSteps,
    rounds,
    shipped: { p50: p50(shipped), p95: p95(shipped) },
    fullSize: { p50: p50(fullSize), p95: p95(fullSize) },
    ratioP50: pairRatios(
      shipped.map((run) => run.p50),
      fullSize.map((run) => run.p50),
    ),
  };
}

async function measureAll(evaluate) {
  if (values.bisect) return bisectAll(evaluate);
  const idle = await evaluate(`window.__showroomBench.idleFrames(20000, ${steps})`);
  const rail = await evaluate(`window.__showroomBench.railStepping(20000, ${steps})`);
  const railShort = await evaluate(
    `window.__showroomBench.railStepping(200, ${Math.min(steps, 300)})`,
  );
  const stage = await stagePairs(evaluate);
  const switches = await evaluate(`window.__showroomBench.categorySwitch(${rounds})`);
  const grids = [];
  for (const count of [445, 20000]) {
    grids.push(
      await evaluate(`window.__showroomBench.productKeystrokes(
        window.__benchCatalog, ${count}, ${keystrokes})`),
    );
  }
  return { idle, rail, railShort, stage, switches, grids };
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

function report({ engine, idle, rail, railShort, stage, switches, grids }) {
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
  const spread = (summary) =>
    `${ms(summary.median)} (${summary.min.toFixed(0)}-${summary.max.toFixed(0)})`;
  for (const [label, runs] of [
    ['as shipped', stage.shipped],
    ['full-size blur', stage.fullSize],
  ]) {
    console.log(
      `  stage and rail (the showroom's step), ${label}, ${stage.rounds} x ${stage.steps} steps: ` +
        `frame p50 ${spread(runs.p50)}, p95 ${spread(runs.p95)}`,
    );
  }
  console.log(
    `  stage and rail, p50 as shipped / full-size blur per pair: ${stage.ratioP50.median.toFixed(2)} ` +
      `(${stage.ratioP50.min.toFixed(2)}-${stage.ratioP50.max.toFixed(2)})`,
  );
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
for (const result of results) (values.bisect ? reportBisect : report)(result);
console.log(`\nmachine: ${cpus().length} cores, ${cpus()[0]?.model ?? 'unknown CPU'}`);
