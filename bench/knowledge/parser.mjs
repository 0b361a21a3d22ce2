// The knowledge answers' event-stream parser against a baseline that only decodes and splits
// lines: the same 8 MiB stream, cut into the same random chunks of 1 B to 64 KiB, rounds
// alternating which goes first. Also the parser's retained heap while it reads (after a full
// collection at each quarter of the stream): it must stay flat, whatever the stream's size.
//
//   node --expose-gc bench/knowledge/parser.mjs [rounds]
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { build } from 'vite';

const rounds = Number(process.argv[2] ?? 9);
const SIZE = 8 * 1024 * 1024;
const repositoryRoot = resolve(import.meta.dirname, '../..');

/** src/services/knowledgeSseParser.ts and what it imports, as one ES module. */
async function loadParser() {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root: repositoryRoot,
    build: {
      write: false,
      minify: false,
      lib: {
        entry: resolve(repositoryRoot, 'src/services/knowledgeSseParser.ts'),
        formats: ['es'],
        fileName: 'parser',
      },
    },
  });
  const code = (Array.isArray(result) ? result[0] : result).output[0].code;
  return import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
}

/** A realistic answer stream of `size` bytes: deltas of 24 bytes, heartbeats, a final answer. */
function makeStream(size) {
  const encoder = new TextEncoder();
  const sentence = '门墙柜一体化设计先统一完成面，再排布柜体与门洞，收口节点预留调整缝。';
  const pieces = [];
  let answer = '';
  let bytes = 0;
  const push = (text) => {
    pieces.push(text);
    bytes += encoder.encode(text).byteLength;
  };
  push(
    'event: metadata\ndata: {"requestId":"kq-bench","status":"accepted"}\n\n' +
      'event: progress\ndata: {"stage":"retrieving","message":"正在检索专业资料"}\n\n',
  );
  const completedOf = (text) =>
    `event: completed\ndata: ${JSON.stringify({ answer: text, conversationId: 'conv-bench' })}\n\n`;
  for (let index = 0; ; index += 1) {
    const delta = sentence.slice((index * 8) % 32, ((index * 8) % 32) + 8);
    const event =
      (index % 50 === 0 ? ': keep-alive\n\n' : '') +
      `event: delta\ndata: ${JSON.stringify({ delta })}\n\n`;
    // Room for the final answer: the last 100,000 characters of text (at most 300 KB).
    if (bytes + encoder.encode(event).byteLength > size - 310_000) break;
    push(event);
    answer += delta;
  }
  const final = completedOf(answer.slice(-100_000));
  push(final);
  const text = pieces.join('');
  const body = encoder.encode(text);
  // Pad with a comment line before the final event so the stream is exactly `size` bytes.
  const missing = size - body.byteLength;
  const padded =
    missing > 1
      ? text.slice(0, text.length - final.length) + `:${'x'.repeat(missing - 2)}\n` + final
      : text;
  return encoder.encode(padded);
}

/** The same random chunk sizes for every round: 1 B to 64 KiB, from a fixed seed. */
function chunkEdges(size) {
  let seed = 0x9e3779b9;
  const random = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) / 0x100000000;
  };
  const edges = [0];
  while (edges.at(-1) < size) {
    edges.push(Math.min(size, edges.at(-1) + 1 + Math.floor(random() * 64 * 1024)));
  }
  return edges;
}

function chunksOf(bytes, edges) {
  return edges.slice(1).map((end, index) => bytes.subarray(edges[index], end));
}

/** Decodes and splits lines, nothing more: the floor any line-based reader stands on. */
function baseline(chunks) {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  let rest = '';
  let lines = 0;
  for (const chunk of chunks) {
    const parts = (rest + decoder.decode(chunk, { stream: true })).split('\n');
    rest = parts.pop();
    lines += parts.length;
  }
  rest += decoder.decode();
  return lines + (rest === '' ? 0 : 1);
}

/** Decodes, splits and parses each data line as JSON: the floor of any reader of these events. */
function baselineWithJson(chunks) {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  let rest = '';
  let parsed = 0;
  for (const chunk of chunks) {
    const parts = (rest + decoder.decode(chunk, { stream: true })).split('\n');
    rest = parts.pop();
    for (const line of parts) {
      if (line.startsWith('data: ')) {
        JSON.parse(line.slice(6));
        parsed += 1;
      }
    }
  }
  return parsed;
}

function parse(KnowledgeSseParser, chunks, onQuarter) {
  const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  const parser = new KnowledgeSseParser();
  let events = 0;
  let next = 1;
  for (let index = 0; index < chunks.length; index += 1) {
    events += parser.feed(decoder.decode(chunks[index], { stream: true })).length;
    parser.throwIfFailed();
    if (onQuarter && index + 1 >= (chunks.length * next) / 4) onQuarter(next++);
  }
  events += parser.feed(decoder.decode()).length;
  events += parser.finish().length;
  return events;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rate = (ms) => `${(SIZE / 1024 / 1024 / (ms / 1000)).toFixed(0)} MiB/s`;

const { KnowledgeSseParser } = await loadParser();
const bytes = makeStream(SIZE);
if (bytes.byteLength !== SIZE) throw new Error(`stream is ${bytes.byteLength} bytes`);
const edges = chunkEdges(SIZE);
const chunks = chunksOf(bytes, edges);
const events = parse(KnowledgeSseParser, chunks);
const lines = baseline(chunks);

// One warm-up of each, then rounds rotating which goes first.
parse(KnowledgeSseParser, chunks);
baseline(chunks);
baselineWithJson(chunks);
const ours = [];
const floor = [];
const json = [];
const ratios = [];
const jsonRatios = [];
for (let round = 0; round < rounds; round += 1) {
  const time = (run) => {
    const start = performance.now();
    run();
    return performance.now() - start;
  };
  const runs = {
    ours: () => parse(KnowledgeSseParser, chunks),
    floor: () => baseline(chunks),
    json: () => baselineWithJson(chunks),
  };
  const names = Object.keys(runs);
  const taken = {};
  for (let step = 0; step < names.length; step += 1) {
    const which = names[(round + step) % names.length];
    taken[which] = time(runs[which]);
  }
  ours.push(taken.ours);
  floor.push(taken.floor);
  json.push(taken.json);
  ratios.push(taken.floor / taken.ours);
  jsonRatios.push(taken.json / taken.ours);
}

// Retained heap at each quarter, after a full collection, against the heap before reading.
const gc = globalThis.gc;
let heap = 'run with --expose-gc to measure the heap';
if (gc) {
  gc();
  const start = process.memoryUsage().heapUsed;
  const retained = [];
  parse(KnowledgeSseParser, chunks, () => {
    gc();
    retained.push(((process.memoryUsage().heapUsed - start) / 1024).toFixed(0));
  });
  heap = `${retained.join(', ')} KiB retained at 25/50/75/100 %`;
}

console.log(
  `stream: ${SIZE} bytes, ${chunks.length} chunks of 1 B to 64 KiB, ${events} events, ${lines} lines`,
);
console.log(`parser:   median ${median(ours).toFixed(1)} ms, ${rate(median(ours))}`);
console.log(
  `baseline: median ${median(floor).toFixed(1)} ms, ${rate(median(floor))} (decode and split)`,
);
console.log(
  `baseline with JSON: median ${median(json).toFixed(1)} ms, ${rate(median(json))} (also JSON.parse of every data line)`,
);
const spread = (values) =>
  `median ${median(values).toFixed(2)} (${Math.min(...values).toFixed(2)}-${Math.max(...values).toFixed(2)})`;
console.log(`rate ratio parser / baseline per round: ${spread(ratios)}`);
console.log(`rate ratio parser / baseline with JSON per round: ${spread(jsonRatios)}`);
console.log(`heap: ${heap}`);
console.log(`node ${process.version}`);
