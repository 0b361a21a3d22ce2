// The document reader, measured in the real interface against the local service stack:
//
// - PDF open to first page: from the reader's route to the canvas of page 1, for a small file
//   (lookbook-jpeg.pdf, 0.24 MB, three JPEG pages) and a large one (large-catalogue.pdf, 36 MB),
//   in the desktop host's web view and in Debian's Chromium (same build, same stack data);
// - page turn: from the click on "下一页" to every picture on the stage decoded, a public bundle
//   (velmo-brand-book, pictures from the CDN) against a protected one (dealer-policy-2026, pictures
//   through the private-asset fetcher), both in spread mode, median and p95;
// - thumbnail strip: the same turn in single mode for the 116-page printed manual and a synthetic
//   manifest of 10,000 spreads (19,998 pages), with the number of strip buttons in the page;
// - protected pages over 100 turns (spread mode, back at either end): the object addresses the page
//   holds and their bytes, and in the host the PSS of the host and its engine, every 25 turns
//   (`--only memory` measures just this).
//
// Chromium runs first against a stack of its own on free ports; the host then runs against the
// stack on the profile's ports (scripts/devstack.sh), which must not be running already.
//
//   scripts/with-secret-service.sh node bench/documents/run.mjs [--rounds 5] [--turns 20] [--views chromium,host] [--only memory]
//   (VELMO_BUILD_DIR, default build; the host phase needs the automation host, Xvfb and openbox)
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

import { pssOfHome } from '../processMemory.mjs';
import { quantile, summarize } from '../stats.mjs';
import {
  root,
  serveInterface,
  signInByTyping,
  startWebEnvironment,
} from '../../tests/web/environment.mjs';
import { serveEngine } from '../../tests/web/pdfEngineFiles.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '5' },
    turns: { type: 'string', default: '20' },
    views: { type: 'string', default: 'chromium,host' },
    only: { type: 'string', default: '' },
  },
});
const rounds = Number(values.rounds);
const turns = Number(values.turns);
const MOBILE = '13800000001';

// ---- what runs in the page (the same text in both web views) ----------------------------------

/** Resolves when `check()` gives a value, checked on every DOM change and every frame. */
const PAGE_HELPERS = `
  const until = (check, timeoutMs = 120000) => new Promise((resolve, reject) => {
    const started = performance.now();
    const tick = () => {
      let value;
      try { value = check(); } catch (error) { reject(error); return; }
      if (value) { resolve(value); return; }
      if (performance.now() - started > timeoutMs) { reject(new Error('timed out')); return; }
      requestAnimationFrame(tick);
    };
    tick();
  });
  const stagePictures = () => [...document.querySelectorAll('.reader-page')].map((figure) => ({
    name: figure.getAttribute('aria-label'),
    picture: figure.querySelector('img'),
  }));
  const decoded = (names) => {
    const shown = stagePictures();
    return shown.length > 0 &&
      (names === null || shown.map((entry) => entry.name).join('|') !== names) &&
      shown.every(({ picture }) => picture && picture.complete && picture.naturalWidth > 0)
      ? shown.map((entry) => entry.name).join('|') : null;
  };
  const leave = async () => {
    location.hash = '#/documents';
    await until(() => document.querySelector('.documents-page'));
  };
  const openBundle = async (id, mode) => {
    await leave();
    location.hash = '#/documents/' + id + '?page=1';
    await until(() => document.querySelector('.reader-toolbar'));
    const toggle = [...document.querySelectorAll('.reader-toolbar button')]
      .find((button) => button.textContent.includes('切换为'));
    if ((mode === 'single') === toggle.textContent.includes('切换为单页')) toggle.click();
    return until(() => decoded(null));
  };
`;

/** Milliseconds from the reader's route to the canvas of page 1 of the document. */
const OPEN_PDF = `
  const [id] = arguments_;
  await leave();
  const started = performance.now();
  location.hash = '#/documents/' + id;
  await until(() => {
    if (document.querySelector('.pdf-reader [role="alert"]')) throw new Error('the PDF failed');
    return document.querySelector('canvas[aria-label="资料第1页"]');
  });
  return performance.now() - started;
`;

/** Opens a bundle at page 1 in the given mode, then turns `turns` times: each click to decoded. */
const TURN_PAGES = `
  const [id, mode, turns] = arguments_;
  let names = await openBundle(id, mode);
  const times = [];
  for (let turn = 0; turn < turns; turn += 1) {
    const next = document.querySelector('button[aria-label="下一页"]');
    if (next.disabled) break;
    const started = performance.now();
    next.click();
    names = await until(() => decoded(names));
    times.push(performance.now() - started);
  }
  return { times, stripButtons: document.querySelectorAll('.reader-strip button').length };
`;

/**
 * Counts the object addresses the page has made and not released, with their bytes, then opens a
 * bundle at page 1 in spread mode.
 */
const OPEN_COUNTING = `
  const [id] = arguments_;
  if (!window.heldObjectUrls) {
    const held = new Map();
    const create = URL.createObjectURL.bind(URL);
    const revoke = URL.revokeObjectURL.bind(URL);
    URL.createObjectURL = (object) => {
      const url = create(object);
      held.set(url, object.size ?? 0);
      return url;
    };
    URL.revokeObjectURL = (url) => {
      held.delete(url);
      revoke(url);
    };
    window.heldObjectUrls = held;
  }
  await openBundle(id, 'spread');
  return true;
`;

/** Turns `turns` times through the open bundle, back at either end; then the addresses held. */
const TURN_BACK_AND_FORTH = `
  const [turns] = arguments_;
  let names = decoded(null);
  window.turningForward ??= true;
  for (let turn = 0; turn < turns; turn += 1) {
    const label = () => (window.turningForward ? '下一页' : '上一页');
    if (document.querySelector('button[aria-label="' + label() + '"]').disabled) {
      window.turningForward = !window.turningForward;
    }
    document.querySelector('button[aria-label="' + label() + '"]').click();
    names = await until(() => decoded(names));
  }
  const bytes = [...window.heldObjectUrls.values()].reduce((sum, size) => sum + size, 0);
  return { urls: window.heldObjectUrls.size, bytes };
`;

const pageScript = (body) => `${PAGE_HELPERS}\nreturn (async () => { ${body} })();`;

// ---- the two web views ------------------------------------------------------------------------

async function chromiumView() {
  const environment = await startWebEnvironment();
  await environment.control('auth/settings', { smsRetryAfterSeconds: 1 });
  const context = await environment.browser.newContext({ viewport: { width: 1600, height: 1000 } });
  await serveInterface(context);
  await serveEngine(context);
  const sessionEnvironment = {
    codesSent: (mobile) => environment.codesSent(mobile),
    smsCode: (mobile, sent) => environment.smsCode(mobile, sent),
  };
  const page = await signInByTyping(context, sessionEnvironment, MOBILE);
  return {
    name: 'Chromium',
    control: (path, body) => environment.control(path, body),
    run: (body, args) =>
      page.evaluate(
        `(() => { const arguments_ = ${JSON.stringify(args)}; ${pageScript(body)} })()`,
      ),
    memoryKiB: () => null,
    stop: () => environment.stop(),
  };
}

/** The profile's ports are shared by everyone on the machine: wait until no stack runs. */
async function noStackRunning() {
  for (let tries = 0; tries < 60; tries += 1) {
    try {
      execFileSync('pgrep', ['-x', 'velmo-devstack']);
    } catch {
      return;
    }
    await new Promise((done) => setTimeout(done, 10_000));
  }
  throw new Error('another velmo-devstack kept running');
}

async function hostView() {
  await noStackRunning();
  const harness = await import('../../tests/native/harness.mjs');
  const scenario = await harness.startScenario('bench-documents');
  let host;
  const stop = async () => {
    try {
      await host?.stop();
    } finally {
      await scenario.close();
    }
  };
  try {
    host = await harness.startHost(scenario.display.display, { home: scenario.home });
    await harness.signInToShell(host, MOBILE, scenario.log);
  } catch (error) {
    const page = await host?.execute('return document.body.innerText').catch(() => '');
    await stop();
    throw new Error(`${error.message}; the page said: ${page}`);
  }
  return {
    name: 'host web view',
    control: (path, body) => harness.stackControl(path, body),
    memoryKiB: () => pssOfHome(scenario.home),
    run: async (body, args) => {
      const answer = await host.executeAsync(
        `const done = arguments[arguments.length - 1];
         const arguments_ = ${JSON.stringify(args)};
         (async () => { ${PAGE_HELPERS} ${body} })().then(done, (error) => done({ error: String(error) }));`,
        [],
      );
      if (answer?.error) throw new Error(answer.error);
      return answer;
    },
    stop,
  };
}

// ---- the measures -----------------------------------------------------------------------------

/** A documents module with one more bundle: 10,000 printed spreads (19,998 pages). */
async function publishHugeBundle(view) {
  const catalog = JSON.parse(
    readFileSync(
      join(root, process.env.VELMO_BUILD_DIR ?? 'build', 'devstack/data/api/member-documents.json'),
      'utf8',
    ),
  );
  const manual = catalog.documents.find((entry) => entry.id === 'velmo-installation-manual');
  catalog.documents.push({
    ...manual,
    id: 'bench-huge-manual',
    title: '合订本（基准）',
    pageCount: 20_000,
    source: {
      type: 'pageBundle',
      baseUrl: `https://cdn.velmo.test/velmo/app-content/2026-08-04-v1/documents/${manual.source.assetDirectory}/`,
      manifest: {
        id: 'bench-huge-manual',
        title: '合订本（基准）',
        pageArrangement: 'cover_spreads',
        spreadCount: 10_000,
        singlePageCount: 20_000,
        spreadWidth: 2480,
        spreadHeight: 1754,
        pagePattern: 'pages/spread_%02d.jpg',
        thumbnailPattern: 'thumbnails/spread_%02d.jpg',
      },
    },
  });
  await view.control('content/publish', { module: 'documents', data: catalog, scope: 'member' });
}

const describe = (values) => {
  const stats = summarize(values);
  return `${stats.median.toFixed(0)} ms (p95 ${quantile(
    [...values].sort((a, b) => a - b),
    0.95,
  ).toFixed(0)}, ${stats.min.toFixed(0)}-${stats.max.toFixed(0)}, n ${values.length})`;
};

async function measure(view) {
  if (values.only === 'memory') return { memory: await protectedTurnMemory(view) };
  const results = {};
  const add = (key, value) => (results[key] ??= []).push(...[value].flat());
  // Warm-up: the engine module, its worker and the decoders load once per page.
  await view.run(OPEN_PDF, ['lab-jpeg']);
  for (let round = 0; round < rounds; round += 1) {
    for (const id of round % 2 === 0 ? ['lab-jpeg', 'lab-large'] : ['lab-large', 'lab-jpeg']) {
      add(`open ${id}`, await view.run(OPEN_PDF, [id]));
    }
  }
  for (let round = 0; round < rounds; round += 1) {
    for (const id of round % 2 === 0
      ? ['velmo-brand-book', 'dealer-policy-2026']
      : ['dealer-policy-2026', 'velmo-brand-book']) {
      add(`turn ${id}`, (await view.run(TURN_PAGES, [id, 'spread', turns])).times);
    }
  }
  await publishHugeBundle(view);
  for (let round = 0; round < rounds; round += 1) {
    for (const id of ['velmo-installation-manual', 'bench-huge-manual']) {
      const { times, stripButtons } = await view.run(TURN_PAGES, [id, 'single', turns]);
      add(`strip ${id}`, times);
      results[`strip buttons ${id}`] = [stripButtons];
    }
  }
  results.memory = await protectedTurnMemory(view);
  await view.control('reset', {});
  return results;
}

/** The addresses the page holds, and the engine's memory where it is ours to read, per 25 turns. */
async function protectedTurnMemory(view) {
  await view.run(OPEN_COUNTING, ['dealer-policy-2026']);
  const samples = [];
  for (let done = 0; done <= 100; done += 25) {
    const held = await view.run(TURN_BACK_AND_FORTH, [done === 0 ? 0 : 25]);
    samples.push({ turns: done, ...held, pssKiB: view.memoryKiB() });
  }
  return samples;
}

const describeMemory = ({ turns, urls, bytes, pssKiB }) =>
  `after ${turns} turns: ${urls} object addresses holding ${(bytes / 1024).toFixed(0)} KiB` +
  (pssKiB === null ? '' : `, ${(pssKiB / 1024).toFixed(0)} MiB PSS (host and engine)`);

function report(name, results) {
  console.log(`\n${name}`);
  for (const [key, times] of Object.entries(results)) {
    if (key === 'memory') continue;
    console.log(`  ${key}: ${key.startsWith('strip buttons') ? times[0] : describe(times)}`);
  }
  for (const sample of results.memory) console.log(`  protected pages, ${describeMemory(sample)}`);
}

const VIEWS = { chromium: chromiumView, host: hostView };
const views = values.views.split(',').map((name) => VIEWS[name]);
const all = {};
for (const start of views) {
  const view = await start();
  try {
    all[view.name] = await measure(view);
  } finally {
    await view.stop();
  }
  report(view.name, all[view.name]);
}

if (all.Chromium?.['open lab-jpeg'] && all['host web view']?.['open lab-jpeg']) {
  console.log('\nhost / Chromium (medians)');
  for (const key of ['open lab-jpeg', 'open lab-large']) {
    const host = summarize(all['host web view'][key]).median;
    const chromium = summarize(all.Chromium[key]).median;
    console.log(`  ${key}: ${(host / chromium).toFixed(2)}`);
  }
}
