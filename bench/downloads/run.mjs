// `node bench/downloads/run.mjs [rounds]`: a 1 GiB film through `download_video` of the automation
// host against `curl -o` of the same address from the same stack, alternated in one run, with the
// host's resident memory sampled during each download. Needs a build with the automation host
// (VELMO_BUILD_DIR, default build/), Xvfb, openbox, WebKitWebDriver and the profile's stack ports.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import {
  automationHostPid,
  connectDownloadProbe,
  STACK_PROXY,
  stackAuthority,
} from '../../tests/native/download-probe.mjs';
import {
  buildDir,
  removeHome,
  startDisplay,
  startHost,
  waitFor,
} from '../../tests/native/harness.mjs';
import { formatSummary, pairRatios, summarize } from '../stats.mjs';

const SIZE = 1 << 30;
const URL = `https://cdn.velmo.test/velmo/app-content/media/public/bench/film-${SIZE}.mp4`;
const rounds = Number(process.argv[2] ?? 3);
const repositoryRoot = resolve(import.meta.dirname, '../..');
const work = mkdtempSync(join(tmpdir(), 'velmo-download-bench-'));
const devstackScript = join(repositoryRoot, 'scripts/devstack.sh');
const stackEnv = {
  ...process.env,
  VELMO_BUILD_DIR: buildDir,
  VELMO_DEVSTACK_LOG: join(work, 'stack.log'),
};

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/u.exec(status)[1]);
}

async function throughHost(probe, pid, round) {
  const folder = mkdtempSync(join(work, 'host-'));
  const before = residentKiB(pid);
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, residentKiB(pid))), 50);
  const started = process.hrtime.bigint();
  const id = await probe.send('download_video', {
    url: URL,
    suggestedFilename: 'bench',
    downloadId: `bench_${round}`,
  });
  await probe.nextDialog();
  const chosen = process.hrtime.bigint();
  await probe.answerDialog(join(folder, 'film.mp4'));
  const reply = await probe.answer(id, 600_000, 20);
  const ended = process.hrtime.bigint();
  clearInterval(sampler);
  if (reply.error !== undefined) throw new Error(reply.error);
  if (statSync(join(folder, 'film.mp4')).size !== SIZE) throw new Error('short file');
  rmSync(folder, { recursive: true });
  // The dialog's round trip through the test harness is not part of the transfer.
  const seconds = Number(ended - started - (chosen - started)) / 1e9;
  return { seconds, growthMiB: (peak - before) / 1024 };
}

function throughCurl() {
  const folder = mkdtempSync(join(work, 'curl-'));
  const started = process.hrtime.bigint();
  execFileSync('curl', [
    '-sS',
    '--fail',
    '--proxy',
    STACK_PROXY,
    '--cacert',
    stackAuthority(),
    '-o',
    join(folder, 'film.mp4'),
    URL,
  ]);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (statSync(join(folder, 'film.mp4')).size !== SIZE) throw new Error('short file');
  rmSync(folder, { recursive: true });
  return { seconds };
}

const mibPerSecond = (seconds) => SIZE / (1 << 20) / seconds;

let stackPid;
let display;
let host;
try {
  stackPid = execFileSync('sh', [devstackScript, 'start'], {
    encoding: 'utf8',
    env: stackEnv,
  }).trim();
  display = await startDisplay();
  host = await startHost(display.display, { home: join(work, 'home') });
  await waitFor(
    () => host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__ === "object"'),
    'the bridge marker',
  );
  const probe = await connectDownloadProbe(host);
  const pid = automationHostPid(host.home);
  if (!pid) throw new Error('the host process was not found');
  // Untimed warm-up of both paths.
  await throughHost(probe, pid, 'warm');
  throughCurl();
  const hostRates = [];
  const curlRates = [];
  const growths = [];
  for (let round = 1; round <= rounds; round += 1) {
    // Alternate which goes first, so a slow phase of the machine falls on both sides.
    let viaHost;
    let viaCurl;
    if (round % 2 === 1) {
      viaHost = await throughHost(probe, pid, round);
      viaCurl = throughCurl();
    } else {
      viaCurl = throughCurl();
      viaHost = await throughHost(probe, pid, round);
    }
    hostRates.push(mibPerSecond(viaHost.seconds));
    curlRates.push(mibPerSecond(viaCurl.seconds));
    growths.push(viaHost.growthMiB);
    console.log(
      `round ${round}: host ${mibPerSecond(viaHost.seconds).toFixed(1)} MiB/s, curl ${mibPerSecond(viaCurl.seconds).toFixed(1)} MiB/s, ratio ${(viaCurl.seconds / viaHost.seconds).toFixed(2)}, host RSS growth ${viaHost.growthMiB.toFixed(1)} MiB`,
    );
  }
  console.log(`host: ${formatSummary(summarize(hostRates), 1, 'MiB/s')}`);
  console.log(`curl -o: ${formatSummary(summarize(curlRates), 1, 'MiB/s')}`);
  console.log(`host / curl per pair: ${formatSummary(pairRatios(hostRates, curlRates), 2)}`);
  console.log(`host RSS growth: ${formatSummary(summarize(growths), 1, 'MiB')}`);
} finally {
  await host?.stop();
  await display?.stop();
  if (stackPid) spawnSync('sh', [devstackScript, 'stop', stackPid], { env: stackEnv });
  if (host) await removeHome(host.home);
  rmSync(work, { recursive: true, force: true });
}
