// readResponseText against response.text() in Debian's Chromium (headless, playwright-core): the
// page and the 32 MiB UTF-8 body come from a loopback server of this benchmark.
//
//   node bench/response-text/chromium.mjs [rounds] [--phases]
import { createServer } from 'node:http';
import { cpus } from 'node:os';
import { chromium } from 'playwright-core';

import {
  SIZE,
  bundleHttp,
  measurePhases,
  measureSource,
  report,
  setupExpression,
} from './common.mjs';
import { makeBenchText } from './page.mjs';

const args = process.argv.slice(2);
const rounds = Number(args.find((arg) => /^\d+$/.test(arg)) ?? 9);
const withPhases = args.includes('--phases');
const body = Buffer.from(makeBenchText(SIZE), 'utf8');
if (body.byteLength !== SIZE) throw new Error(`body is ${body.byteLength} bytes`);

const server = createServer((request, response) => {
  const headers = { 'cache-control': 'no-store' };
  if (request.url === '/') {
    response.writeHead(200, { ...headers, 'content-type': 'text/html; charset=utf-8' });
    response.end('<!doctype html><meta charset="utf-8"><title>response text</title>');
  } else if (request.url === '/body.txt') {
    response.writeHead(200, {
      ...headers,
      'content-type': 'text/plain; charset=utf-8',
      'content-length': String(body.byteLength),
    });
    response.end(body);
  } else {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
  ],
});
try {
  const page = await browser.newPage();
  await page.goto(`${origin}/`);
  await page.evaluate(setupExpression(await bundleHttp()));
  const evaluate = (expression) => page.evaluate(expression);
  const results = [];
  for (const source of ['network', 'stream', 'buffer']) {
    results.push(await measureSource(evaluate, source, rounds, `${origin}/body.txt`));
  }
  report(`Chromium ${browser.version()}, ${rounds} rounds`, results);
  if (withPhases) {
    console.log('phases (ms, medians):');
    for (const source of ['network', 'stream', 'buffer'])
      console.log(
        `  ${JSON.stringify(await measurePhases(evaluate, source, rounds, `${origin}/body.txt`))}`,
      );
  }
  console.log(`machine: ${cpus().length} cores, ${cpus()[0]?.model ?? 'unknown CPU'}`);
} finally {
  await browser.close();
  server.closeAllConnections();
  server.close();
}
