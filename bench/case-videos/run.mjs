// The case video grid and reel player in Debian's Chromium (headless, playwright-core, 1600 x 1000),
// and the grid in the host's web view (the automation host under Xvfb; needs VELMO_BUILD_DIR):
//
// - grid: the 540 videos of the stack's catalog and a synthetic 10,000, scrolled top to bottom by
//   480 px (--step-px) per animation frame, windowed as shipped against the same grid with every card rendered
//   (intersection observers withheld, so every batch stays); the most cards the DOM held, the
//   largest shift of a card in view beyond the scroll step (a batch swapped for its block must not
//   move what is on screen), and the frame interval. Rounds alternate the two.
// - reel: 50 steps of the reel player (ArrowDown) over a local WebM film, each to the new video's
//   first frame, against a bare video element whose address changes; the JavaScript heap and the
//   DOM nodes after a garbage collection before and after the 50 steps, and the video elements.
//
//   VELMO_BUILD_DIR=build node bench/case-videos/run.mjs [--rounds 3] [--counts 540,10000]
//     [--steps 50] [--step-px 480] [--engines host,chromium]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

import {
  bundleHarness,
  inHostWebView,
  installExpression,
  launchChromium,
} from '../harnessPage.mjs';
import { pairRatios, quantile, summarize } from '../stats.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '3' },
    counts: { type: 'string', default: '540,10000' },
    steps: { type: 'string', default: '50' },
    'step-px': { type: 'string', default: '480' },
    engines: { type: 'string', default: 'host,chromium' },
  },
});
const rounds = Number(values.rounds);
const counts = values.counts.split(',').filter(Boolean).map(Number);
const steps = Number(values.steps);
const stepPx = Number(values['step-px']);
const engines = values.engines.split(',');

/** A four-second portrait WebM film, as the stack's case films are. */
function makeFilm(folder) {
  const file = join(folder, 'film.webm');
  execFileSync('ffmpeg', [
    '-loglevel',
    'error',
    '-f',
    'lavfi',
    '-i',
    'testsrc2=size=360x640:rate=25:duration=4',
    '-c:v',
    'libvpx-vp9',
    '-b:v',
    '400k',
    '-deadline',
    'realtime',
    '-y',
    file,
  ]);
  return readFileSync(file);
}

const folder = mkdtempSync(join(tmpdir(), 'velmo-case-bench-'));
const film = makeFilm(folder);
const { script, css: style } = await bundleHarness({
  entry: 'bench/case-videos/harness.tsx',
  name: 'CaseVideoBench',
});
const html = `<!doctype html><html lang="zh-CN"><meta charset="utf-8"><title>case videos</title>
<style>${style} body { margin: 0; }</style><body><div id="root"></div><script>${script}</script></body></html>`;

const server = createServer((request, response) => {
  if (request.url.startsWith('/film.webm')) {
    const range = /bytes=(\d+)-(\d*)/.exec(request.headers.range ?? '');
    if (range) {
      const start = Number(range[1]);
      const end = range[2] === '' ? film.length - 1 : Number(range[2]);
      response.writeHead(206, {
        'content-type': 'video/webm',
        'content-range': `bytes ${start}-${end}/${film.length}`,
        'content-length': end - start + 1,
        'accept-ranges': 'bytes',
      });
      response.end(film.subarray(start, end + 1));
    } else {
      response.writeHead(200, {
        'content-type': 'video/webm',
        'content-length': film.length,
        'accept-ranges': 'bytes',
      });
      response.end(film);
    }
    return;
  }
  response.writeHead(200, {
    'content-type': 'text/html; charset=utf-8',
    'cache-control': 'no-store',
  });
  response.end(html);
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${server.address().port}`;

const ms = (value) => `${value.toFixed(1)} ms`;

/** Each grid size scrolled windowed and with every card, in rounds that alternate which goes first. */
async function measureGrids(evaluate) {
  const grids = [];
  for (const count of counts) {
    const windowed = [];
    const full = [];
    for (let round = 0; round < rounds; round += 1) {
      for (const isWindowed of round % 2 === 0 ? [true, false] : [false, true]) {
        const result = await evaluate(
          `window.__caseBench.scroll(${count}, ${isWindowed}, ${stepPx})`,
        );
        (isWindowed ? windowed : full).push(result);
      }
    }
    grids.push({ count, windowed, full });
  }
  return grids;
}

function reportGrids(engine, grids) {
  console.log(`${engine}, ${rounds} rounds`);
  const p95 = (result) =>
    quantile(
      [...result.frames].sort((a, b) => a - b),
      0.95,
    );
  for (const { count, windowed, full } of grids) {
    for (const [name, results] of [
      ['windowed', windowed],
      ['every card', full],
    ]) {
      const frames = results.flatMap((result) => result.frames).sort((a, b) => a - b);
      const mostCards = Math.max(...results.map((result) => result.mostCards));
      const jump = Math.max(...results.map((result) => result.largestJumpPx));
      console.log(
        `${String(count).padStart(6)} ${name.padEnd(10)} frames ${frames.length}, p50 ${ms(quantile(frames, 0.5))}, p95 ${ms(quantile(frames, 0.95))}; most cards in the DOM ${mostCards}; largest shift ${jump.toFixed(2)} px`,
      );
    }
    const ratio = pairRatios(windowed.map(p95), full.map(p95));
    console.log(
      `${String(count).padStart(6)} p95 windowed / every card per round: ${ratio.median.toFixed(2)} (${ratio.min.toFixed(2)}-${ratio.max.toFixed(2)})`,
    );
  }
}

/** The grid and the reel player in Chromium, with the reel's heap and DOM after its steps. */
async function inChromium() {
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => typeof window.__caseBench === 'object');

    reportGrids(
      `Chromium ${browser.version()}`,
      await measureGrids((expression) => page.evaluate(expression)),
    );

    if (steps > 0) {
      const metrics = async () => {
        await cdp.send('HeapProfiler.collectGarbage');
        const { metrics: list } = await cdp.send('Performance.getMetrics');
        const of = (name) => list.find((metric) => metric.name === name)?.value ?? 0;
        return { heap: of('JSHeapUsedSize'), nodes: of('Nodes') };
      };
      const filmUrl = `${origin}/film.webm`;
      const reelTimes = [];
      const bareTimes = [];
      for (let round = 0; round < rounds; round += 1) {
        const reelFilm = `${filmUrl}?reel=${round}`;
        await page.evaluate(([url]) => window.__caseBench.openReel(200, url), [reelFilm]);
        const before = await metrics();
        for (let index = 0; index < steps; index += 1) {
          reelTimes.push(await page.evaluate(() => window.__caseBench.step()));
        }
        const after = await metrics();
        const elements = await page.evaluate(() => window.__caseBench.videoElements());
        console.log(
          `reel round ${round + 1}: heap ${(before.heap / 2 ** 20).toFixed(1)} -> ${(after.heap / 2 ** 20).toFixed(1)} MiB, DOM nodes ${before.nodes} -> ${after.nodes}, video elements ${elements}`,
        );
        await page.evaluate(() => window.__caseBench.close());
        for (let index = 0; index < steps; index += 1) {
          const address = `${filmUrl}?round=${round}&step=${index}`;
          bareTimes.push(
            await page.evaluate(([url]) => window.__caseBench.bareStep(url), [address]),
          );
        }
        await page.evaluate(() => window.__caseBench.close());
      }
      const reel = summarize(reelTimes);
      const bare = summarize(bareTimes);
      console.log(
        `reel step to first frame: median ${ms(reel.median)} (q3 ${ms(reel.q3)}, max ${ms(reel.max)})`,
      );
      console.log(
        `bare element, new address to first frame: median ${ms(bare.median)} (q3 ${ms(bare.q3)}, max ${ms(bare.max)})`,
      );
    }
  } finally {
    await browser.close();
  }
}

try {
  if (engines.includes('host')) {
    // The reel's films come from this benchmark's loopback server, which the host page's policy
    // does not let it play: the host measures the grid only.
    const { engine, grids } = await inHostWebView(
      { width: 1600, height: 1000 },
      async (evaluate) => {
        await evaluate(installExpression({ script, css: style }));
        return { grids: await measureGrids(evaluate) };
      },
    );
    reportGrids(engine, grids);
  }
  if (engines.includes('chromium')) await inChromium();
} finally {
  server.close();
  rmSync(folder, { recursive: true, force: true });
}
