// Command bridge benchmark: bytes through `invoke` in both directions (1 KiB, 1 MiB, 32 MiB) and
// the round trip of a small synchronous command against the web view's own fetch of a small
// velmo:// file (alternated blocks), in the real host under Xvfb. Payloads are made before the
// timed span on both sides (the host's through "automation_prepare_send").
//
//   VELMO_BUILD_DIR=build-services node bench/bridge/bridge.bench.mjs
//
// Needs the test-only host (-DVELMO_AUTOMATION_HOST=ON), whose "automation_receive" takes a binary
// body and answers its length, and whose "automation_send" answers the bytes asked for.
import { startDisplay, startHost, waitFor } from '../../tests/native/harness.mjs';
import { formatSummary, pairRatios, summarize } from '../stats.mjs';

// Installed in the main window's page: `window.__bench.call(...)` calls as the interface's own
// wrapper does (the marker's `invoke`, no message-port hop; large answers arrive through the
// host's shared-memory path), and `window.__bench.callOverPort(...)` over a port from the marker's
// `connect()` (two message-port hops each way), for comparison.
const INSTALL = `
  const done = arguments[arguments.length - 1];
  const marker = window.__VELMO_DESKTOP_BRIDGE__;
  marker.connect().then((port) => {
    const pending = new Map();
    let next = 1;
    port.addEventListener('message', (message) => {
      const reply = message.data;
      const waiting = pending.get(reply.id);
      if (!waiting) return;
      pending.delete(reply.id);
      if (reply.error !== undefined) waiting.reject(new Error(reply.error));
      else waiting.resolve(reply.value);
    });
    port.start();
    window.__bench = {
      call: (command, args, body) => marker.invoke(command, args, body),
      callOverPort: (command, args, body) =>
        new Promise((resolve, reject) => {
          const id = 1e9 + next++;
          pending.set(id, { resolve, reject });
          port.postMessage({ id, command, args, body }, body ? [body] : []);
        }),
    };
    done(true);
  });
`;

// Times `repetitions` rounds of transfers of `size` bytes, each round every route of `kinds` once
// (rotated); answers each route's durations in ms. Routes:
// - "page-to-host": `invoke` with a binary body (large ones go ahead as shared memory);
// - "page-to-host-port": the same over a `connect()` port (the earlier route: the body crosses to
//   the bridge world by transfer and goes up as the scheme request's body);
// - "host-to-page": `invoke` answering bytes (large ones arrive as shared memory);
// - "page-copy": one copy of the same bytes inside the page (ArrayBuffer slice), the floor of any route
//   that lands them in a fresh buffer.
const TRANSFER = `
  const done = arguments[arguments.length - 1];
  const [kinds, size, repetitions] = arguments;
  (async () => {
    const durations = Object.fromEntries(kinds.map((kind) => [kind, []]));
    for (let i = 0; i < repetitions; ++i) {
      for (let k = 0; k < kinds.length; ++k) {
        const kind = kinds[(k + i) % kinds.length];
        if (kind === 'host-to-page') {
          await window.__bench.call('automation_prepare_send', { length: size });
          const started = performance.now();
          const bytes = await window.__bench.call('automation_send', { length: size });
          durations[kind].push(performance.now() - started);
          const view = new Uint8Array(bytes);
          const last = size - 1;
          if (view.length !== size || view[last] !== (last * 31 + 7) % 251)
            throw new Error('page received ' + view.length + ' bytes, not the pattern');
          continue;
        }
        const body = new Uint8Array(size).fill(i & 0xff).buffer;
        const started = performance.now();
        if (kind === 'page-copy') {
          const copy = body.slice(0);
          durations[kind].push(performance.now() - started);
          if (copy.byteLength !== size) throw new Error('short copy');
          continue;
        }
        const send = kind === 'page-to-host' ? window.__bench.call : window.__bench.callOverPort;
        const length = await send('automation_receive', {}, body);
        durations[kind].push(performance.now() - started);
        if (length !== size) throw new Error('host received ' + length + ' bytes');
      }
    }
    return durations;
  })().then(done, (error) => done({ error: String(error) }));
`;

const PARALLEL = `
  const done = arguments[arguments.length - 1];
  const [size, parts, repetitions] = arguments;
  (async () => {
    const durations = [];
    for (let i = 0; i < repetitions; ++i) {
      for (let part = 0; part < parts; ++part) {
        await window.__bench.call('automation_prepare_send', { length: size });
      }
      const started = performance.now();
      const answers = await Promise.all(
        Array.from({ length: parts }, () => window.__bench.call('automation_send', { length: size })),
      );
      durations.push(performance.now() - started);
      if (answers.some((bytes) => bytes.byteLength !== size)) throw new Error('short part');
    }
    return durations;
  })().then(done, (error) => done({ error: String(error) }));
`;

// The page clock's resolution: the smallest step between two readings of performance.now().
const RESOLUTION = `
  let smallest = Infinity;
  let last = performance.now();
  for (let i = 0; i < 200000; ++i) {
    const now = performance.now();
    if (now > last) smallest = Math.min(smallest, now - last);
    last = now;
  }
  return smallest;
`;

// Alternating blocks of one small command (through the marker's `invoke`, and over a port) and
// of the web view's own fetch of a small file of the embedded interface (velmo://, the same
// scheme the bridge's answers use): each call is timed alone, and each block of calls is also
// timed as a whole, which resolves the mean below a coarsened clock's step.
const LATENCY = `
  const done = arguments[arguments.length - 1];
  const [blocks, perBlock] = arguments;
  const calls = {
    command: () => window.__bench.call('plugin:app|version', {}),
    port: () => window.__bench.callOverPort('plugin:app|version', {}),
    fetch: () => fetch('/content/generation-summary.json', { cache: 'no-store' }).then((r) => r.arrayBuffer()),
  };
  const kinds = Object.keys(calls);
  (async () => {
    const result = Object.fromEntries(kinds.map((kind) => [kind, { each: [], blocks: [] }]));
    for (let block = 0; block < blocks; ++block) {
      const order = kinds.map((_, i) => kinds[(i + block) % kinds.length]);
      for (const kind of order) {
        const blockStarted = performance.now();
        for (let i = 0; i < perBlock; ++i) {
          const started = performance.now();
          await calls[kind]();
          result[kind].each.push(performance.now() - started);
        }
        result[kind].blocks.push((performance.now() - blockStarted) / perBlock);
      }
    }
    return result;
  })().then(done, (error) => done({ error: String(error) }));
`;

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

const mib = 1024 * 1024;
const sizes = [
  ['1 KiB', 1024, 300],
  ['1 MiB', mib, 30],
  ['32 MiB', 32 * mib, 7],
];

const display = await startDisplay();
let host;
try {
  host = await startHost(display.display);
  await waitFor(
    () => host.execute('return document.getElementById("root")?.childElementCount > 0'),
    'the interface',
  );
  await host.executeAsync(INSTALL);

  const kinds = ['page-to-host', 'page-to-host-port', 'host-to-page', 'page-copy'];
  const peers = { 'page-to-host': 'page-to-host-port', 'host-to-page': 'page-copy' };
  console.log(
    '| Payload | Route | Median per call (min-max, IQR) | Throughput (median) | Per pair / peer |',
  );
  console.log('|---|---|---|---|---|');
  for (const [name, size, repetitions] of sizes) {
    // One warm-up round, not counted.
    await host.executeAsync(TRANSFER, [kinds, size, 1]);
    const durations = await host.command(
      'POST',
      '/execute/async',
      { script: TRANSFER, args: [kinds, size, repetitions] },
      600_000,
    );
    if (durations.error) throw new Error(durations.error);
    for (const kind of kinds) {
      const stats = summarize(durations[kind]);
      const rate = size / mib / (stats.median / 1000);
      const peer = peers[kind];
      // Pair ratios only where the peer never falls below the clock's step.
      const ratio =
        peer && durations[peer].every((value) => value > 0)
          ? `${formatSummary(pairRatios(durations[kind], durations[peer]), 2)} vs ${peer}`
          : '';
      console.log(
        `| ${name} | ${kind} | ${formatSummary(stats, 2, 'ms')} | ${rate.toFixed(rate < 10 ? 2 : 0)} MiB/s | ${ratio} |`,
      );
    }
  }

  // The same 32 MiB host to page, asked for as parallel parts: shows whether one answer's
  // stream, rather than the host or the page, is what limits the rate.
  for (const parts of [2, 4, 8]) {
    const durations = await host.command(
      'POST',
      '/execute/async',
      { script: PARALLEL, args: [(32 * mib) / parts, parts, 5] },
      600_000,
    );
    if (durations.error) throw new Error(durations.error);
    const median = percentile(durations, 50);
    console.log(
      `| 32 MiB as ${parts} parallel parts | host-to-page | ${median.toFixed(2)} ms | ${(32 / (median / 1000)).toFixed(0)} MiB/s |`,
    );
  }

  const resolution = await host.execute(RESOLUTION);
  console.log(`\npage clock (performance.now) resolution: ${resolution.toFixed(4)} ms`);
  const blocks = 60;
  const perBlock = 250;
  // The blocks run as one script, far longer than a session's default script limit of 30 s.
  await host.command('POST', '/timeouts', { script: 600_000 });
  await host.executeAsync(LATENCY, [2, 50]);
  const latency = await host.command(
    'POST',
    '/execute/async',
    { script: LATENCY, args: [blocks, perBlock] },
    600_000,
  );
  if (latency.error) throw new Error(latency.error);
  for (const [kind, label] of [
    ['command', 'plugin:app|version through invoke'],
    ['port', 'plugin:app|version over a connect() port'],
    ['fetch', 'fetch of a 2 KiB velmo:// file'],
  ]) {
    const each = latency[kind].each;
    console.log(
      `${label}, ${each.length} calls in ${blocks} rotated blocks: median ${percentile(each, 50).toFixed(3)} ms, ` +
        `99th percentile ${percentile(each, 99).toFixed(3)} ms; mean per call by block ${formatSummary(summarize(latency[kind].blocks), 3, 'ms')}`,
    );
  }
  for (const kind of ['command', 'port']) {
    console.log(
      `${kind} / fetch, mean per call, block pairs: ${formatSummary(pairRatios(latency[kind].blocks, latency.fetch.blocks), 2)}`,
    );
  }
  if (resolution >= 0.1) {
    console.log(
      `The page clock steps by ${resolution.toFixed(3)} ms: single-call percentiles are in whole steps; ` +
        'the block means are the finer figure.',
    );
  }
} finally {
  await host?.stop();
  await display.stop();
}
