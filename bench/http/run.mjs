// HTTP client benchmark: a 32 MiB binary body from a loopback server, read by the page through
// the host's HTTP client over the bridge, against the same web view fetching the same bytes from
// the same server itself (a page of that server, loaded in the main window, same origin).
//
// The local profile sends every request of the web view through the profile's proxy (port 18443),
// loopback included, and the local stack's proxy tunnels only CONNECT to .test names. So this
// benchmark puts a minimal forwarding proxy of its own on that port (when it is free), which
// relays the web view's plain-HTTP requests to the loopback server; the host client connects to
// the server directly.
//
//   VELMO_BUILD_DIR=build-http node bench/http/run.mjs [runs]
import { createServer, request as httpRequest } from 'node:http';

import { startDisplay, startHost, waitFor } from '../../tests/native/harness.mjs';
import {
  API_ROOT,
  generatedBody,
  PROBE_SCRIPT,
  sha256,
  startApiServer,
} from '../../tests/native/http-fixture.mjs';
import { formatSummary, pairRatios, summarize } from '../stats.mjs';

const SIZE = 32 * 1024 * 1024;
const runs = Number(process.argv[2] ?? 5);
const url = `${API_ROOT}bytes/${SIZE}`;
const expected = sha256(generatedBody(SIZE));

const rate = (ms) => SIZE / (1024 * 1024) / (ms / 1000);

async function measure(host, script) {
  const outcome = await host.executeAsync(
    `${PROBE_SCRIPT}
     const done = arguments[arguments.length - 1];
     const probe = window.__httpProbe;
     (async () => { ${script} })().then(done, (error) => done({ error: String(error) }));`,
    [],
  );
  if (outcome.error) throw new Error(outcome.error);
  if (outcome.digest !== expected) throw new Error('the body arrived damaged');
  return outcome;
}

/** Forwards absolute-form requests to the loopback API server, nothing else. */
async function startForwardingProxy(port = 18443) {
  const proxy = createServer((request, response) => {
    const target = new URL(request.url);
    if (target.origin !== new URL(API_ROOT).origin) {
      response.writeHead(403);
      response.end();
      return;
    }
    const upstream = httpRequest(
      target,
      { method: request.method, headers: request.headers },
      (answer) => {
        response.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(response);
      },
    );
    upstream.on('error', () => response.destroy());
    request.pipe(upstream);
  });
  await new Promise((done, fail) => {
    proxy.once('error', fail);
    proxy.listen(port, '127.0.0.1', done);
  });
  return () =>
    new Promise((done) => {
      proxy.closeAllConnections();
      proxy.close(() => done());
    });
}

const server = await startApiServer();
const stopProxy = await startForwardingProxy();
const display = await startDisplay();
const host = await startHost(display.display);
try {
  await waitFor(
    () => host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__ === "object"'),
    'the bridge marker',
  );
  const digest = `probe.hex(await crypto.subtle.digest('SHA-256', whole))`;
  const mainPage = await host.execute('return location.href');
  // Each side runs in its own page: the bridge in the main window's interface, the web view's
  // own fetch in a page of the loopback server (same origin). A side navigates only when the
  // previous run was the other one.
  let current = 'host';
  async function runSide(side) {
    if (side !== current) {
      const target = side === 'host' ? mainPage : `${API_ROOT}bench.html`;
      await host.command('POST', '/url', { url: target });
      if (side === 'host') {
        await waitFor(
          () => host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__ === "object"'),
          'the bridge marker',
        );
      }
      current = side;
    }
    const script =
      side === 'host'
        ? `const started = performance.now();
           const { head } = await probe.open(${JSON.stringify(url)});
           const { whole, reads } = await probe.readAll(head);
           const ms = performance.now() - started;
           return { ms, reads, digest: ${digest} };`
        : `const started = performance.now();
           const response = await fetch(${JSON.stringify(url)}, { cache: 'no-store' });
           const whole = new Uint8Array(await response.arrayBuffer());
           const ms = performance.now() - started;
           return { ms, digest: ${digest} };`;
    return measure(host, script);
  }

  // One untimed run of each first, then alternated pairs (host first in odd rounds).
  await runSide('host');
  await runSide('view');
  const times = { host: [], view: [] };
  let reads = 0;
  for (let round = 0; round < runs; round += 1) {
    for (const side of round % 2 === 0 ? ['host', 'view'] : ['view', 'host']) {
      const outcome = await runSide(side);
      times[side].push(outcome.ms);
      if (side === 'host') reads = outcome.reads;
    }
  }

  const rates = (side) => times[side].map(rate);
  console.log(`32 MiB, ${runs} alternated pairs after one warm-up each (page clock, ms)`);
  console.log(
    `host client over the bridge: ${formatSummary(summarize(times.host), 1, 'ms')}, ` +
      `${rate(summarize(times.host).median).toFixed(1)} MiB/s (${reads} read calls)`,
  );
  console.log(
    `web view's own fetch:        ${formatSummary(summarize(times.view), 1, 'ms')}, ` +
      `${rate(summarize(times.view).median).toFixed(1)} MiB/s`,
  );
  console.log(
    `rate host / view per pair: ${formatSummary(pairRatios(rates('host'), rates('view')), 2)} (goal >= 0.5)`,
  );
} finally {
  await host.stop();
  await display.stop();
  await server.stop();
  await stopProxy();
}
