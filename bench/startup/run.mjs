// Start to the interface's first pixels on screen, and idle memory: repeated cold starts of the
// shipped host (build/velmo_desktop, which serves the interface from its embedded asset table)
// against WebKitGTK's own MiniBrowser showing the same built page, logo included, from a
// loopback HTTP server of this script; the two alternate in one run, one pair per round.
//
// The interval measured for both: from the wall clock read just before the browser process is
// spawned to the first screen grab that shows the interface: at least SIGNATURE_PIXELS pixels
// of the interface's surface colour as its style sheet paints it (no browser chrome, splash or
// start-up fallback has that colour). A watcher on the same X server grabs the screen whenever the
// server reports drawing, so the time includes the frame reaching the screen.
//
// With --memory, every start also waits 10 s after the interface appears and sums the
// proportional set size (PSS) of the browser and all its descendants (web, network and any
// other helper processes).
//
//   VELMO_BUILD_DIR=build node bench/startup/run.mjs [starts per browser] [--memory]
//
// Extra environment for both browsers (for trying rendering policies) passes through
// VELMO_BENCH_BROWSER_ENV, e.g. VELMO_BENCH_BROWSER_ENV=WEBKIT_DISABLE_COMPOSITING_MODE=1.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, release, tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

import { buildDir, desktopEnvironment, startDisplay } from '../../tests/native/harness.mjs';
import { startPageServer } from './page-server.mjs';
import { pssKiB } from '../processMemory.mjs';
import { formatSummary, pairRatios, summarize } from '../stats.mjs';
import { awaitExit, descendants } from './process-tree.mjs';
import { MINI_BROWSER, wallNow, watchScreen, watcherBinary } from './screen-watch.mjs';

// The interface's surface (--surface of src/styles/tokens.css), which the sign-in panel fills: no
// window background, splash or unstyled page has it.
const SIGNATURE_COLOUR = process.env.VELMO_BENCH_SIGNATURE ?? 'f8f7f3';
const SIGNATURE_PIXELS = 500;
const IDLE_MS = 10_000;

const args = process.argv.slice(2);
const withMemory = args.includes('--memory');
const starts = Number(args.find((arg) => !arg.startsWith('--')) ?? 10);
if (!Number.isInteger(starts) || starts < 1) throw new Error('usage: run.mjs [starts] [--memory]');
const hostBinary = join(buildDir, 'velmo_desktop');
for (const file of [hostBinary, watcherBinary, MINI_BROWSER]) {
  if (!existsSync(file)) throw new Error(`${file} is missing (build ${buildDir} first)`);
}
const extraEnv = Object.fromEntries(
  (process.env.VELMO_BENCH_BROWSER_ENV ?? '')
    .split(/\s+/)
    .filter(Boolean)
    .map((pair) => [pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1)]),
);

/** A session bus of the benchmark's own, as every desktop session has. */
async function startSessionBus() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let address = '';
  for await (const chunk of bus.stdout) {
    address += chunk;
    if (address.includes('\n')) break;
  }
  const exited = new Promise((done) => bus.once('exit', done));
  return {
    address: address.trim(),
    async stop() {
      if (bus.exitCode === null && bus.signalCode === null) bus.kill('SIGTERM');
      await exited;
    },
  };
}

/** One cold start: a fresh home, the first interface pixels, optionally memory, teardown. */
async function coldStart(display, browser, pageUrl) {
  const home = mkdtempSync(join(tmpdir(), 'velmo-startbench-home-'));
  const env = {
    ...desktopEnvironment(display, home),
    DBUS_SESSION_BUS_ADDRESS: sessionBus.address,
    GST_REGISTRY: gstreamerRegistry,
    ...extraEnv,
  };
  const watcher = await watchScreen(display, SIGNATURE_COLOUR, SIGNATURE_PIXELS);
  const [binary, browserArgs] = browser === 'host' ? [hostBinary, []] : [MINI_BROWSER, [pageUrl]];
  const spawnedAt = wallNow();
  const child = spawn(binary, browserArgs, { env, stdio: 'ignore' });
  const exited = new Promise((done) => child.once('exit', done));
  try {
    const seenAt = await Promise.race([
      watcher.seen,
      exited.then(() =>
        Promise.reject(new Error(`${browser} exited before the interface appeared`)),
      ),
    ]);
    if (seenAt < spawnedAt) throw new Error('the screen showed the interface before the start');
    let memory = null;
    if (withMemory) {
      await delay(IDLE_MS - (wallNow() - seenAt));
      const processes = [child.pid, ...descendants(child.pid)];
      memory = {
        processes: processes.length,
        pssMiB: processes.map(pssKiB).reduce((a, b) => a + b, 0) / 1024,
      };
    }
    return { browser, pixels: seenAt - spawnedAt, memory };
  } finally {
    watcher.stop();
    const processes = [child.pid, ...descendants(child.pid)];
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await awaitExit(processes);
    await exited;
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

function ratioLine(label, hostValues, bareValues) {
  const ratio = formatSummary(pairRatios(hostValues, bareValues), 2);
  const ofMedians = summarize(hostValues).median / summarize(bareValues).median;
  return `${label}: host / MiniBrowser per pair ${ratio}; ratio of medians ${ofMedians.toFixed(2)}`;
}

const server = await startPageServer({
  interfaceDir: join(buildDir, 'interface'),
  publicDir: join(import.meta.dirname, '../../public'),
});
const display = await startDisplay();
const sessionBus = await startSessionBus();
// MiniBrowser initialises GStreamer when it starts; a desktop keeps the plugin registry between
// starts, so all starts share one outside the fresh homes, written by the untimed first start.
const benchFolder = mkdtempSync(join(tmpdir(), 'velmo-startbench-'));
const gstreamerRegistry = join(benchFolder, 'gstreamer-registry.bin');
const samples = { host: [], minibrowser: [] };
try {
  // One untimed start of each first: binaries and libraries into the page cache.
  await coldStart(display.display, 'host', server.url);
  await coldStart(display.display, 'minibrowser', server.url);
  for (let round = 0; round < starts; round += 1) {
    const order = round % 2 === 0 ? ['host', 'minibrowser'] : ['minibrowser', 'host'];
    for (const browser of order) {
      const sample = await coldStart(display.display, browser, server.url);
      samples[browser].push(sample);
      const memory = sample.memory
        ? `, ${sample.memory.pssMiB.toFixed(0)} MiB PSS in ${sample.memory.processes} processes`
        : '';
      console.error(
        `${round + 1}/${starts} ${browser.padEnd(11)} pixels ${sample.pixels.toFixed(1)} ms${memory}`,
      );
    }
  }
} finally {
  await sessionBus.stop();
  await display.stop();
  await server.stop();
  rmSync(benchFolder, { recursive: true, force: true });
}
if (server.misses.length > 0) {
  throw new Error(`the page server could not answer: ${[...new Set(server.misses)].join(', ')}`);
}

const pixels = (browser) => samples[browser].map((sample) => sample.pixels);
console.log(`Start to the interface's first pixels, ${starts} cold starts each (alternated pairs)`);
console.log(`  host (velmo_desktop): ${formatSummary(summarize(pixels('host')), 1, 'ms')}`);
console.log(`  MiniBrowser:          ${formatSummary(summarize(pixels('minibrowser')), 1, 'ms')}`);
console.log(ratioLine('  start', pixels('host'), pixels('minibrowser')));
if (withMemory) {
  const pss = (browser) => samples[browser].map((sample) => sample.memory.pssMiB);
  console.log(`Idle memory, PSS of all processes ${IDLE_MS / 1000} s after the interface appeared`);
  console.log(`  host (velmo_desktop): ${formatSummary(summarize(pss('host')), 0, 'MiB')}`);
  console.log(`  MiniBrowser:          ${formatSummary(summarize(pss('minibrowser')), 0, 'MiB')}`);
  console.log(ratioLine('  memory', pss('host'), pss('minibrowser')));
}
const flags = Object.keys(extraEnv).length
  ? `VELMO_BENCH_BROWSER_ENV='${process.env.VELMO_BENCH_BROWSER_ENV}' `
  : '';
console.log(
  `command: ${flags}VELMO_BUILD_DIR=${relative(process.cwd(), buildDir) || '.'} node bench/startup/run.mjs ${starts}${withMemory ? ' --memory' : ''}`,
);
console.log(
  `machine: ${cpus().length} cores (${cpus()[0]?.model ?? 'unknown'}), Linux ${release()}; ` +
    `load average ${loadavg()
      .map((v) => v.toFixed(1))
      .join(' ')}; ${new Date().toISOString().slice(0, 10)}`,
);
