// Start to the first pixels of the signed-in shell: repeated restarts of the shipped host
// (build/velmo_desktop) that find a stored session (its record in the web view's storage, the
// refresh token in the keyring), refresh it against the local service stack and draw the shell, against WebKitGTK's MiniBrowser showing a static copy
// of that same shell (its DOM as the host drew it, the same style sheet and fonts, the same
// script bundle fetched but not run) from a loopback server of this script, full screen.
// Alternated pairs after one untimed start of each, as bench/startup/run.mjs does.
//
// The interval: from the wall clock read just before the browser is spawned to the first screen
// grab in which the left strip of the screen shows the sidebar's colour in most of its pixels
// (neither the start-up fallback, the splash nor the sign-in page has it there).
//
//   scripts/with-secret-service.sh node bench/startup/signed-in.mjs [starts per browser]
//
// Once, before the timed starts, the automation host signs 13800000001 in through the page in
// the host's home and the private keyring of scripts/with-secret-service.sh; every start then
// refreshes the session (the stack rotates the refresh token, which the client stores again).
// Each browser keeps one home across its starts, as a restart on a desktop does.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, release, tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

import {
  buildDir,
  desktopEnvironment,
  runDevstack,
  signInThroughPage,
  startDisplay,
  startHost,
  waitFor,
} from '../../tests/native/harness.mjs';
import { formatSummary, pairRatios, summarize } from '../stats.mjs';
import { startPageServer } from './page-server.mjs';
import { awaitExit, descendants } from './process-tree.mjs';
import { MINI_BROWSER, wallNow, watchScreen, watcherBinary } from './screen-watch.mjs';

const SIDEBAR_COLOUR = '171512';
// The strip left of the content: 200 x 500 pixels below the title bars; the sidebar fills it.
const STRIP = [0, 250, 200, 500];
const STRIP_PIXELS = 80_000;
// After the shell shows, the client has stored the rotated refresh token well within this.
const SETTLE_MS = 2_000;
const MOBILE = '13800000001';

if (!process.env.VELMO_PRIVATE_SECRET_SERVICE) {
  throw new Error('run it through scripts/with-secret-service.sh (never the real keyring)');
}
const starts = Number(process.argv[2] ?? 6);
if (!Number.isInteger(starts) || starts < 1) throw new Error('usage: signed-in.mjs [starts]');
const hostBinary = join(buildDir, 'velmo_desktop');
for (const file of [hostBinary, watcherBinary, MINI_BROWSER]) {
  if (!existsSync(file)) throw new Error(`${file} is missing (build ${buildDir} first)`);
}

/** Signs in once through the automation host; the shell's DOM as a static page. */
async function signInAndCopyShell(display, log, home) {
  const host = await startHost(display, { home });
  try {
    await waitFor(
      () => host.execute('return document.querySelector("input[type=tel]") !== null'),
      'the sign-in page',
    );
    await signInThroughPage(host, MOBILE, log);
    await waitFor(
      () => host.execute('return document.querySelector(".dealer-badge") !== null'),
      'the shell',
    );
    await delay(SETTLE_MS);
    return await host.execute(`
      const copy = document.documentElement.cloneNode(true);
      for (const policy of copy.querySelectorAll('meta[http-equiv]')) policy.remove();
      for (const script of copy.querySelectorAll('script')) {
        if (!script.src) { script.remove(); continue; }
        const fetched = document.createElement('link');
        fetched.rel = 'modulepreload';
        fetched.href = script.getAttribute('src');
        script.replaceWith(fetched);
      }
      return '<!doctype html>' + copy.outerHTML;`);
  } finally {
    await host.stop();
  }
}

/** One start in the browser's home: the first pixels of the shell, then teardown. */
async function restart(display, browser, pageUrl, gstreamerRegistry) {
  const home = homes[browser];
  const env = {
    ...desktopEnvironment(display, home),
    GST_REGISTRY: gstreamerRegistry,
  };
  const watcher = await watchScreen(display, SIDEBAR_COLOUR, STRIP_PIXELS, 60_000, STRIP);
  const [binary, browserArgs] =
    browser === 'host' ? [hostBinary, []] : [MINI_BROWSER, ['--full-screen', pageUrl]];
  const spawnedAt = wallNow();
  const child = spawn(binary, browserArgs, { env, stdio: 'ignore' });
  const exited = new Promise((done) => child.once('exit', done));
  try {
    const seenAt = await Promise.race([
      watcher.seen,
      exited.then(() => Promise.reject(new Error(`${browser} exited before the shell appeared`))),
    ]);
    if (seenAt < spawnedAt) throw new Error('the screen showed the shell before the start');
    await delay(SETTLE_MS);
    return seenAt - spawnedAt;
  } finally {
    watcher.stop();
    const processes = [child.pid, ...descendants(child.pid)];
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await awaitExit(processes);
    await exited;
  }
}

const work = mkdtempSync(join(tmpdir(), 'velmo-signedin-'));
const log = join(work, 'devstack.log');
const stackPid = runDevstack(log, 'start');
const display = await startDisplay();
const homes = { host: join(work, 'host-home'), minibrowser: join(work, 'minibrowser-home') };
let server;
const samples = { host: [], minibrowser: [] };
try {
  const pageDir = join(work, 'page');
  const shell = await signInAndCopyShell(display.display, log, homes.host);
  mkdirSync(pageDir);
  writeFileSync(join(pageDir, 'signed-in-shell.html'), shell);
  server = await startPageServer({
    interfaceDir: join(buildDir, 'interface'),
    publicDir: join(import.meta.dirname, '../../public'),
    pageDir,
  });
  const pageUrl = server.url.replace(/index\.html$/, 'signed-in-shell.html');
  const registry = join(work, 'gstreamer-registry.bin');
  await restart(display.display, 'host', pageUrl, registry);
  await restart(display.display, 'minibrowser', pageUrl, registry);
  for (let round = 0; round < starts; round += 1) {
    const order = round % 2 === 0 ? ['host', 'minibrowser'] : ['minibrowser', 'host'];
    for (const browser of order) {
      const pixels = await restart(display.display, browser, pageUrl, registry);
      samples[browser].push(pixels);
      console.error(`${round + 1}/${starts} ${browser.padEnd(11)} shell ${pixels.toFixed(1)} ms`);
    }
  }
  if (server.misses.length > 0) {
    throw new Error(`the page server could not answer: ${[...new Set(server.misses)].join(', ')}`);
  }
} finally {
  await server?.stop();
  await display.stop();
  runDevstack(log, 'stop', stackPid);
  rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}

const ratio = formatSummary(pairRatios(samples.host, samples.minibrowser), 2);
console.log(
  `Start to the signed-in shell's first pixels, ${starts} starts each (alternated pairs)`,
);
console.log(
  `  host (velmo_desktop, stored session): ${formatSummary(summarize(samples.host), 1, 'ms')}`,
);
console.log(
  `  MiniBrowser (static copy):            ${formatSummary(summarize(samples.minibrowser), 1, 'ms')}`,
);
console.log(`  host / MiniBrowser per pair ${ratio}`);
console.log(
  `machine: ${cpus().length} cores, Linux ${release()}; load average ${loadavg()
    .map((value) => value.toFixed(1))
    .join(' ')}; ${new Date().toISOString().slice(0, 10)}`,
);
