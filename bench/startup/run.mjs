// Start to first render: repeated cold starts of the automation host (the real host, which loads
// velmo://localhost/index.html from its embedded assets) against WebKitGTK's own MiniBrowser
// loading the same built page from a loopback HTTP server of this script, alternating the two
// in one run. Each start gets a fresh home folder (empty web storage and caches).
//
// The interval measured for both: from the wall clock read just before the WebDriver session
// request (which makes WebKitWebDriver spawn the browser) to the interface's first committed
// render, i.e. performance.timeOrigin + the "velmo-first-render" mark that StartupReadiness sets
// in the effect right after it. Both clocks are the same system wall clock.
//
//   VELMO_BUILD_DIR=build-startbench node bench/startup/run.mjs [starts per browser]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, release, tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

import { buildDir, hostBinary, startDisplay } from '../../tests/native/harness.mjs';
import { startPageServer } from './page-server.mjs';
import {
  awaitExit,
  children,
  descendants,
  freePort,
  median,
  processStartedAt,
  quantile,
  spread,
  webdriver,
} from './webdriver.mjs';

export const MINI_BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const MARK = 'velmo-first-render';

const starts = Number(process.argv[2] ?? 10);
if (!Number.isInteger(starts) || starts < 1) throw new Error('usage: run.mjs [starts]');

// Read in the page once the mark exists: absolute times (ms since the epoch) of the page's
// navigation milestones, so the report can show where each start spent its time.
const PROBE = `
  const mark = performance.getEntriesByName(${JSON.stringify(MARK)})[0];
  if (!mark) return null;
  const origin = performance.timeOrigin;
  const navigation = performance.getEntriesByType('navigation')[0];
  const at = (value) => (typeof value === 'number' && value > 0 ? origin + value : null);
  return {
    url: location.href,
    timeOrigin: origin,
    firstRender: origin + mark.startTime,
    responseEnd: at(navigation?.responseEnd),
    domInteractive: at(navigation?.domInteractive),
  };`;

/**
 * A session bus of the benchmark's own, as every desktop session has. Without one, GLib finds
 * no bus and autolaunches a bus daemon per process through X11, which both browsers would pay
 * on every start and leave behind.
 */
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

/** One cold start: a driver of its own, a fresh home, the session, the mark, then teardown. */
async function coldStart(display, browser, pageUrl) {
  const home = mkdtempSync(join(tmpdir(), 'velmo-startbench-home-'));
  const port = await freePort();
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_CONFIG_HOME: join(home, '.config'),
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
    DBUS_SESSION_BUS_ADDRESS: sessionBus.address,
    GST_REGISTRY: gstreamerRegistry,
  };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  const driverExited = new Promise((done) => driver.once('exit', done));
  const base = `http://127.0.0.1:${port}`;
  let session = null;
  try {
    for (let attempt = 0; ; attempt += 1) {
      const ready = await fetch(`${base}/status`).then(
        (response) => response.ok,
        () => false,
      );
      if (ready) break;
      if (attempt > 300) throw new Error('WebKitWebDriver did not start');
      await delay(50);
    }
    const args = browser === 'host' ? ['--automation'] : ['--automation', pageUrl];
    const binary = browser === 'host' ? hostBinary : MINI_BROWSER;
    const requestedAt = Date.now();
    const created = await webdriver(
      base,
      'POST',
      '/session',
      { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } },
      60_000,
    );
    const sessionAt = Date.now();
    session = `${base}/session/${created.sessionId}`;
    const [browserPid] = children(driver.pid);
    const spawnedAt = browserPid === undefined ? null : processStartedAt(browserPid);
    const probe = await findMark(session);
    const engine = created.capabilities?.browserVersion;
    return { browser, engine, requestedAt, spawnedAt, sessionAt, ...probe };
  } finally {
    // The next start begins only once this browser and its helper processes have ended.
    const browserProcesses = descendants(driver.pid);
    if (session) await webdriver(session, 'DELETE', '', undefined, 10_000).catch(() => undefined);
    await awaitExit(browserProcesses);
    if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGTERM');
    await Promise.race([driverExited, delay(5000)]);
    if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGKILL');
    await driverExited;
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

/**
 * Polls until the page carries the mark. The page is found by its address among the session's
 * browsing contexts (the host's splash page allows no script, so scripts are run in index.html
 * only; MiniBrowser's session adds a blank tab of its own beside the page).
 */
async function findMark(session) {
  const deadline = Date.now() + 60_000;
  let page = null;
  while (Date.now() < deadline) {
    if (page === null) {
      const handles = await webdriver(session, 'GET', '/window/handles');
      for (const handle of handles) {
        // A context that is still being set up answers "no such window": try it again later.
        const url = await webdriver(session, 'POST', '/window', { handle })
          .then(() => webdriver(session, 'GET', '/url'))
          .catch(() => null);
        if (url !== null && URL.canParse(url) && new URL(url).pathname === '/index.html') {
          page = handle;
          break;
        }
      }
    }
    if (page !== null) {
      const found = await webdriver(session, 'POST', '/execute/sync', { script: PROBE, args: [] });
      if (found) return found;
    }
    await delay(100);
  }
  throw new Error(
    `no ${MARK} mark within 60 s: the page did not render, or ${buildDir} predates the mark`,
  );
}

function summary(samples, field) {
  const values = samples.map(field).filter((value) => typeof value === 'number');
  return values.length ? { median: median(values), ...spread(values) } : null;
}

const format = (stats) =>
  stats ? `${stats.median} ms (${stats.min}-${stats.max}, IQR ${stats.q1}-${stats.q3})` : 'n/a';

const server = await startPageServer({
  interfaceDir: join(buildDir, 'interface'),
  publicDir: join(import.meta.dirname, '../../public'),
});
const display = await startDisplay();
const sessionBus = await startSessionBus();
// MiniBrowser initialises GStreamer when it starts; with no plugin registry (a fresh home has
// none) that scans every installed plugin first. A desktop keeps that registry between starts,
// so all starts share one outside the fresh homes, written by the untimed first start.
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
      console.error(
        `${round + 1}/${starts} ${browser.padEnd(11)} first render ${Math.round(sample.firstRender - sample.requestedAt)} ms ` +
          `(time origin +${sample.timeOrigin - sample.requestedAt}, response end +${sample.responseEnd === null ? '?' : sample.responseEnd - sample.requestedAt}, ` +
          `session +${sample.sessionAt - sample.requestedAt}) ${sample.url}`,
      );
    }
  }
} finally {
  await sessionBus.stop();
  await display.stop();
  await server.stop();
  rmSync(benchFolder, { recursive: true, force: true });
}

const since = (name) => (sample) =>
  sample[name] === null ? null : sample[name] - sample.requestedAt;
const rows = [
  ['first committed render', since('firstRender')],
  ['  browser process started (from /proc, about 10 ms)', since('spawnedAt')],
  ['  page time origin (navigation start)', since('timeOrigin')],
  ['  response end of index.html', since('responseEnd')],
  ['  DOM interactive', since('domInteractive')],
  ['  WebDriver session answered', since('sessionAt')],
];
console.log(`Start to first render, ${starts} cold starts each (ms after the session request)`);
for (const [label, field] of rows) {
  console.log(`${label}`);
  console.log(`  host:        ${format(summary(samples.host, field))}`);
  console.log(`  MiniBrowser: ${format(summary(samples.minibrowser, field))}`);
}
const host = summary(samples.host, since('firstRender'));
const bare = summary(samples.minibrowser, since('firstRender'));
console.log(`ratio host / MiniBrowser (medians): ${(host.median / bare.median).toFixed(2)}`);
// Each round starts both back to back, so a ratio per round cancels slow phases of the machine.
const roundRatios = samples.host.map(
  (sample, round) =>
    since('firstRender')(sample) / since('firstRender')(samples.minibrowser[round]),
);
const sortedRatios = [...roundRatios].sort((a, b) => a - b);
console.log(
  `ratio per round: median ${quantile(sortedRatios, 0.5).toFixed(2)}, ` +
    `range ${sortedRatios[0].toFixed(2)}-${sortedRatios[sortedRatios.length - 1].toFixed(2)}`,
);
console.log(
  `command: VELMO_BUILD_DIR=${relative(process.cwd(), buildDir) || '.'} node bench/startup/run.mjs ${starts}`,
);
console.log(
  `machine: ${cpus().length} cores (${cpus()[0]?.model ?? 'unknown'}), Linux ${release()}; ` +
    `WebKitGTK ${samples.minibrowser[0]?.engine ?? 'unknown'}; ${new Date().toISOString().slice(0, 10)}`,
);
