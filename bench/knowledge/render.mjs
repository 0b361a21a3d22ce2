// What it costs to show a growing answer: the knowledge page as shipped (the answer's markdown
// rendered at most once per animation frame while deltas arrive) against rendering the final
// answer once, for answers of 10 KB, 100 KB and 1 MB in deltas of 24 bytes, in Debian's Chromium
// (headless, playwright-core). Deltas arrive either as fast as a replayed stream gives them (reads
// of 1,000 deltas, about 64 KiB of events, each in its own task) or paced like a fast model (16
// deltas every 16 ms). Rounds alternate the strategies; medians.
//
//   node bench/knowledge/render.mjs [--rounds 5] [--sizes 10000,100000,1000000] [--arrivals replayed,paced]
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { cpus } from 'node:os';
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '5' },
    sizes: { type: 'string', default: '10000,100000,1000000' },
    arrivals: { type: 'string', default: 'replayed,paced' },
  },
});
const rounds = Number(values.rounds);
const sizes = values.sizes.split(',').map(Number);
const arrivals = values.arrivals.split(',');
const repositoryRoot = resolve(import.meta.dirname, '../..');
const DELTA_BYTES = 24;

/** The bench page, with the answering client replaced by the playback client. */
async function bundlePage() {
  const realClient = resolve(repositoryRoot, 'src/services/knowledgeAssistant.ts');
  const playback = resolve(import.meta.dirname, 'playbackClient.ts');
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root: repositoryRoot,
    plugins: [
      react(),
      {
        name: 'knowledge-playback-client',
        enforce: 'pre',
        async resolveId(source, importer, options) {
          const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
          return resolved?.id === realClient ? playback : null;
        },
      },
    ],
    // React reports render times to a Profiler only in its profiling build.
    resolve: { alias: [{ find: /^react-dom\/client$/, replacement: 'react-dom/profiling' }] },
    define: {
      __VELMO_PROFILE__: readFileSync(resolve(repositoryRoot, 'config/local.json'), 'utf8'),
      'process.env.NODE_ENV': '"production"',
    },
    build: {
      write: false,
      minify: true,
      target: 'safari16',
      cssCodeSplit: false,
      lib: {
        entry: resolve(import.meta.dirname, 'render-page.tsx'),
        formats: ['iife'],
        name: 'KnowledgeRenderBench',
        fileName: 'page',
      },
    },
  });
  const output = (Array.isArray(result) ? result[0] : result).output;
  const script = output.find((item) => item.fileName.endsWith('.js')).code;
  const style = output.find((item) => item.fileName.endsWith('.css'))?.source ?? '';
  return { script, style };
}

/** Markdown of about `size` UTF-8 bytes: headings, paragraphs, lists with bold text, tables. */
function makeAnswer(size) {
  const encoder = new TextEncoder();
  const blocks = [];
  let bytes = 0;
  for (let index = 0; bytes < size; index += 1) {
    const block =
      index % 6 === 0
        ? `## ${index / 6 + 1}. 门墙柜一体化要点\n\n`
        : index % 6 === 3
          ? `| 部位 | 建议 | 页码 |\n| --- | --- | --- |\n| 门洞 | 先定完成面，再留 10 mm 调整缝 | ${index} |\n| 柜体 | 顶天立地预留 20 mm 收口 | ${index + 1} |\n\n`
          : index % 6 === 4
            ? `- **完成面**：先统一墙面、地面与吊顶的完成面。\n- **收口**：柜体与门套交接处保留调整缝。\n- **材料**：PMMA 饰面适合高光门板。\n\n`
            : `维尔墨门墙柜一体化设计从完成面开始梳理：先确认墙面、地面和吊顶的最终完成尺寸，再排布柜体、门洞与护墙板，收口节点预留调整缝，避免现场返工。第 ${index} 段。\n\n`;
    blocks.push(block);
    bytes += encoder.encode(block).byteLength;
  }
  return blocks.join('');
}

/** The answer cut as the stack cuts it: pieces of about 24 bytes, never inside a character. */
function deltasOf(text) {
  const deltas = [];
  let piece = '';
  let bytes = 0;
  for (const character of text) {
    piece += character;
    bytes += new TextEncoder().encode(character).byteLength;
    if (bytes >= DELTA_BYTES) {
      deltas.push(piece);
      piece = '';
      bytes = 0;
    }
  }
  if (piece !== '') deltas.push(piece);
  return deltas;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const { script, style } = await bundlePage();
const html = `<!doctype html><html lang="zh-CN"><meta charset="utf-8"><title>knowledge render</title>
<style>${style}</style><body><div id="root"></div><script>${script}</script></body></html>`;
const server = createServer((request, response) => {
  response.writeHead(200, {
    'content-type': 'text/html; charset=utf-8',
    'cache-control': 'no-store',
  });
  response.end(html);
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => typeof window.__knowledgeBenchRun === 'function');
  const run = (plan) => page.evaluate((value) => window.__knowledgeBenchRun(value), plan);

  const paces = {
    replayed: { deltasPerRead: 1_000, readPauseMs: 0 },
    paced: { deltasPerRead: 16, readPauseMs: 16 },
  };
  console.log(`Chromium ${browser.version()}, ${rounds} rounds, deltas of ${DELTA_BYTES} bytes`);
  console.log(
    'answer  arrival   deltas  streamed: wall, React, renders  |  once: wall, React  |  per delta streamed / once',
  );
  for (const size of sizes) {
    const answer = makeAnswer(size);
    const deltas = deltasOf(answer);
    for (const arrival of arrivals) {
      const pace = paces[arrival];
      const streamed = [];
      const once = [];
      const onceRun = () => run({ answer, deltas: [], deltasPerRead: 1, readPauseMs: 0 });
      const streamRun = () => run({ answer, deltas, ...pace });
      await onceRun();
      await streamRun();
      for (let round = 0; round < rounds; round += 1) {
        if (round % 2 === 0) {
          streamed.push(await streamRun());
          once.push(await onceRun());
        } else {
          once.push(await onceRun());
          streamed.push(await streamRun());
        }
      }
      const wall = median(streamed.map((result) => result.wallMs));
      const react = median(streamed.map((result) => result.reactMs));
      const commits = median(streamed.map((result) => result.commits));
      const onceWall = median(once.map((result) => result.wallMs));
      const onceReact = median(once.map((result) => result.reactMs));
      const perDelta = (ms) => `${((ms / deltas.length) * 1000).toFixed(0)} µs`;
      console.log(
        `${String(size / 1000).padStart(5)} KB ${arrival.padEnd(9)} ${String(deltas.length).padStart(6)}  ` +
          `${wall.toFixed(0)} ms, ${react.toFixed(0)} ms, ${commits}  |  ` +
          `${onceWall.toFixed(0)} ms, ${onceReact.toFixed(0)} ms  |  ` +
          `React ${perDelta(react)} / ${perDelta(onceReact)}` +
          (arrival === 'replayed' ? `, wall ${perDelta(wall)} / ${perDelta(onceWall)}` : ''),
      );
    }
  }
  console.log(`machine: ${cpus().length} cores, ${cpus()[0]?.model ?? 'unknown CPU'}`);
} finally {
  await browser.close();
  server.closeAllConnections();
  server.close();
}
