// Shared by both runners: the bundled reader, the page's setup script and the summary.
import { resolve } from 'node:path';
import { build } from 'vite';

import { installResponseTextBench, makeBenchText } from './page.mjs';

export const SIZE = 32 * 1024 * 1024;
export const LIMIT = 64 * 1024 * 1024;
export const CHUNK = 64 * 1024;

const repositoryRoot = resolve(import.meta.dirname, '../..');

/** src/services/http.ts and what it imports, as one classic script defining `VelmoHttp`. */
export async function bundleHttp() {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root: repositoryRoot,
    build: {
      write: false,
      minify: true,
      target: 'safari16',
      lib: {
        entry: resolve(repositoryRoot, 'src/services/http.ts'),
        formats: ['iife'],
        name: 'VelmoHttp',
        fileName: 'http',
      },
    },
  });
  const output = (Array.isArray(result) ? result[0] : result).output;
  return output[0].code;
}

/** An expression that installs `window.__responseTextBench` and gives the text's length. */
export function setupExpression(bundle) {
  return `(() => {
    ${bundle}
    const makeBenchText = ${makeBenchText.toString()};
    const installResponseTextBench = ${installResponseTextBench.toString()};
    window.__responseTextBench = installResponseTextBench(
      VelmoHttp.readResponseText, makeBenchText, ${SIZE}, ${LIMIT}, ${CHUNK});
    return { characters: window.__responseTextBench.characters };
  })()`;
}

/** An expression for one round: both readers on the source, `first` going first. */
export function roundExpression(source, first, url) {
  return `window.__responseTextBench.round(${JSON.stringify(source)}, ${JSON.stringify(first)}, ${JSON.stringify(url ?? null)})`;
}

/**
 * Rounds alternate which reader goes first; one unrecorded round per source warms both up.
 * `evaluate(expression)` runs an expression in the page and resolves with its value.
 */
export async function measureSource(evaluate, source, rounds, url) {
  await evaluate(roundExpression(source, 'platform', url));
  const platform = [];
  const ours = [];
  for (let index = 0; index < rounds; index += 1) {
    const first = index % 2 === 0 ? 'platform' : 'readResponseText';
    const ms = await evaluate(roundExpression(source, first, url));
    platform.push(ms.platform);
    ours.push(ms.readResponseText);
  }
  return { source, platform, ours };
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const mibPerSecond = (ms) => SIZE / (1024 * 1024) / (ms / 1000);

export function report(engine, results) {
  console.log(`${engine}: 32 MiB UTF-8 body, medians`);
  for (const { source, platform, ours } of results) {
    const platformMs = median(platform);
    const oursMs = median(ours);
    console.log(
      `  ${source.padEnd(8)} response.text() ${platformMs.toFixed(1)} ms ` +
        `${mibPerSecond(platformMs).toFixed(0)} MiB/s | readResponseText ${oursMs.toFixed(1)} ms ` +
        `${mibPerSecond(oursMs).toFixed(0)} MiB/s | ratio ${(platformMs / oursMs).toFixed(2)} (goal >= 0.8)`,
    );
    console.log(`           platform runs: ${platform.map((v) => v.toFixed(0)).join(' ')}`);
    console.log(`           ours runs:     ${ours.map((v) => v.toFixed(0)).join(' ')}`);
  }
}

/** Medians of each phase over `rounds` runs (see `phases` in page.mjs). */
export async function measurePhases(evaluate, source, rounds, url) {
  const runs = [];
  for (let index = 0; index < rounds; index += 1) {
    runs.push(
      await evaluate(
        `window.__responseTextBench.phases(${JSON.stringify(source)}, ${JSON.stringify(url ?? null)})`,
      ),
    );
  }
  const summary = { source, chunks: runs[0].chunks };
  for (const key of [
    'read',
    'join',
    'strictDecode',
    'lenientDecode',
    'perChunkDecode',
    'platformText',
  ]) {
    summary[key] = Number(median(runs.map((run) => run[key])).toFixed(1));
  }
  return summary;
}
