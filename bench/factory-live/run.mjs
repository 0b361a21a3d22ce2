// Factory live in Debian's Chromium (headless, playwright-core, 1600 x 1000), the page as shipped in
// the local profile against answers served in the browser itself (application API session, the
// camera cloud's open API, live playlists of a generated two-second H.264 segment), so no request
// leaves the machine and no stack is needed:
//
// - first frame: from the press on "确认并连接" to the status "实时直播中" (session, open-API
//   address, hls.js, first decoded frame), against a bare hls.js player on the same stream from
//   its creation to its first frame; rounds alternate the two.
// - switch: a press on the next camera to that camera's first frame (the old player destroyed
//   first), against the bare player replaced by a new one on another stream.
// - memory: the JavaScript heap and DOM nodes after a garbage collection, before and after 20
//   switches, and the video elements left, for the page and for the bare player.
//
//   node bench/factory-live/run.mjs [--rounds 5] [--switches 20]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

import { bundleHarness, launchChromium } from '../harnessPage.mjs';
import { pairRatios, summarize } from '../stats.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '5' },
    switches: { type: 'string', default: '20' },
  },
});
const rounds = Number(values.rounds);
const switches = Number(values.switches);
const repositoryRoot = resolve(import.meta.dirname, '../..');
const profileText = readFileSync(resolve(repositoryRoot, 'config/local.json'), 'utf8');
const profile = JSON.parse(profileText);
const SEGMENT_SECONDS = 2;

/** A two-second 640 x 360 H.264 segment in MPEG-TS, as a camera stream would carry. */
function makeSegment(folder) {
  const file = join(folder, 'segment.ts');
  execFileSync('ffmpeg', [
    '-loglevel',
    'error',
    '-f',
    'lavfi',
    '-i',
    `testsrc2=size=640x360:rate=25:duration=${SEGMENT_SECONDS}`,
    '-c:v',
    'libx264',
    '-profile:v',
    'baseline',
    '-pix_fmt',
    'yuv420p',
    '-g',
    '25',
    '-f',
    'mpegts',
    '-y',
    file,
  ]);
  return readFileSync(file);
}

/** A sliding live window over an endless loop of the one segment (as the stack serves). */
const LIVE_EPOCH = Math.floor(Date.now() / (SEGMENT_SECONDS * 1000));
function livePlaylist() {
  const sequence = Math.floor(Date.now() / (SEGMENT_SECONDS * 1000)) - LIVE_EPOCH;
  const lines = [
    '#EXTM3U',
    '#EXT-X-VERSION:3',
    `#EXT-X-TARGETDURATION:${SEGMENT_SECONDS}`,
    `#EXT-X-MEDIA-SEQUENCE:${sequence}`,
    `#EXT-X-DISCONTINUITY-SEQUENCE:${sequence}`,
  ];
  for (let i = 0; i < 3; i += 1) {
    if (i > 0) lines.push('#EXT-X-DISCONTINUITY');
    lines.push(`#EXTINF:${SEGMENT_SECONDS}.000,`, `/segment.ts?n=${sequence + i}`);
  }
  return `${lines.join('\n')}\n`;
}

function session() {
  const now = Date.now();
  const camera = (cameraNo) => ({
    id: `factory-camera-${cameraNo}`,
    deviceSerial: 'F90871234',
    cameraNo,
    title: `通道 ${cameraNo}`,
    status: 'online',
    isDefault: cameraNo === 1,
  });
  return {
    schemaVersion: 1,
    provider: 'ezviz',
    sdk: {
      appKey: 'bench',
      accessToken: 'at.bench-token',
      expiresAt: new Date(now + 7_200_000).toISOString(),
      refreshAfter: new Date(now + 6_300_000).toISOString(),
    },
    cameras: [1, 3, 6].map(camera),
  };
}

const folder = mkdtempSync(join(tmpdir(), 'velmo-factory-bench-'));
const segment = makeSegment(folder);
const { script, css: style } = await bundleHarness({
  entry: 'bench/factory-live/harness.tsx',
  name: 'FactoryLiveBench',
  define: { __VELMO_LOCAL_PROFILE__: 'true' },
});
const html = `<!doctype html><html lang="zh-CN"><meta charset="utf-8"><title>factory live</title>
<style>${style} body { margin: 0; padding: 20px; }</style><body><div id="root"></div><script>${script}</script></body></html>`;

const server = createServer((request, response) => {
  const path = new URL(request.url, 'http://x').pathname;
  if (path === '/segment.ts') {
    response.writeHead(200, { 'content-type': 'video/mp2t', 'access-control-allow-origin': '*' });
    response.end(segment);
  } else if (path.endsWith('.m3u8')) {
    response.writeHead(200, {
      'content-type': 'application/vnd.apple.mpegurl',
      'cache-control': 'no-cache',
      'access-control-allow-origin': '*',
    });
    response.end(livePlaylist());
  } else {
    response.writeHead(200, {
      'content-type': 'text/html; charset=utf-8',
      'cache-control': 'no-store',
    });
    response.end(html);
  }
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const local = `http://127.0.0.1:${server.address().port}`;
const streamHost = 'https://hls.ys7cloud.test';

const browser = await launchChromium();
const json = (route, body) =>
  route.fulfill({
    status: 200,
    contentType: 'application/json',
    headers: { 'access-control-allow-origin': '*' },
    body: JSON.stringify(body),
  });
const ms = (value) => `${value.toFixed(1)} ms`;
const line = (name, values) => {
  const s = summarize(values);
  console.log(
    `${name.padEnd(44)} median ${ms(s.median)}, q1 ${ms(s.q1)}, q3 ${ms(s.q3)}, max ${ms(s.max)} (${values.length})`,
  );
  return values;
};

try {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  // Everything the page asks of the outside is answered here.
  await context.route(`${profile.appApiOrigin}/**`, (route) => {
    const url = route.request().url();
    if (url.endsWith('/factory-live/session')) return json(route, session());
    return route.fulfill({
      status: 404,
      contentType: 'application/json',
      headers: { 'access-control-allow-origin': '*' },
      body: '{"code":"not_found","message":"无"}',
    });
  });
  await context.route(`${profile.cameraCloud.openApiOrigin}/**`, (route) => {
    const channel = new URLSearchParams(route.request().postData() ?? '').get('channelNo');
    return json(route, {
      code: '200',
      msg: 'ok',
      data: { url: `${streamHost}/openlive/F90871234_${channel}_2.m3u8`, expireTime: 300 },
    });
  });
  await context.route(`${streamHost}/**`, async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/openlive/stop')
      return route.fulfill({ status: 204, headers: { 'access-control-allow-origin': '*' } });
    const target = url.pathname.endsWith('.m3u8')
      ? `${local}/live.m3u8`
      : `${local}${url.pathname}${url.search}`;
    const answer = await fetch(target);
    return route.fulfill({
      status: answer.status,
      headers: Object.fromEntries(answer.headers),
      body: Buffer.from(await answer.arrayBuffer()),
    });
  });
  await context.route(`https://${profile.cdnHost}/**`, (route) =>
    route.fulfill({ status: 404, body: '' }),
  );
  await context.addInitScript(() => {
    localStorage.setItem(
      'velmo.desktop.app-session',
      JSON.stringify({
        accessToken: 'bench-access-token',
        tokenType: 'Bearer',
        expiresAt: Date.now() + 3_600_000,
        user: { userId: 1, tenantId: 101, dealerId: 2001, username: 'bench', nickname: 'bench' },
      }),
    );
  });
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') console.error(`page console: ${message.text()}`);
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(`${local}/`);
  await page.waitForFunction(() => typeof window.__factoryBench === 'object');
  console.log(`Chromium ${browser.version()}, ${rounds} rounds, ${switches} switches`);

  const pageFirst = [];
  const bareFirst = [];
  for (let round = 0; round < rounds; round += 1) {
    const order = round % 2 === 0 ? ['page', 'bare'] : ['bare', 'page'];
    for (const which of order) {
      if (which === 'page')
        pageFirst.push(await page.evaluate(() => window.__factoryBench.firstFrame()));
      else
        bareFirst.push(
          await page.evaluate(
            (url) => window.__factoryBench.bareFirstFrame(url),
            `${streamHost}/openlive/F90871234_1_2.m3u8`,
          ),
        );
      await page.evaluate(() => {
        window.__factoryBench.close();
        window.__factoryBench.bareClose();
      });
    }
  }
  line('first frame after 确认并连接', pageFirst);
  line('bare hls.js player, first frame', bareFirst);
  const firstRatio = pairRatios(pageFirst, bareFirst);
  console.log(
    `first frame page / bare per round: ${firstRatio.median.toFixed(2)} (${firstRatio.min.toFixed(2)}-${firstRatio.max.toFixed(2)})`,
  );

  const metrics = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics: list } = await cdp.send('Performance.getMetrics');
    const of = (name) => list.find((metric) => metric.name === name)?.value ?? 0;
    return { heap: of('JSHeapUsedSize') / 1024 / 1024, nodes: of('Nodes') };
  };
  const describeMemory = (name, before, after, videos) =>
    console.log(
      `${name.padEnd(44)} heap ${before.heap.toFixed(1)} -> ${after.heap.toFixed(1)} MiB, DOM nodes ${before.nodes} -> ${after.nodes}, video elements ${videos}`,
    );

  await page.evaluate(() => window.__factoryBench.firstFrame());
  const pageBefore = await metrics();
  const pageSwitches = [];
  for (let index = 0; index < switches; index += 1) {
    pageSwitches.push(await page.evaluate(() => window.__factoryBench.switchCamera()));
  }
  const pageAfter = await metrics();
  const pageVideos = await page.evaluate(() => window.__factoryBench.videoElements());
  await page.evaluate(() => window.__factoryBench.close());

  await page.evaluate(
    (url) => window.__factoryBench.bareFirstFrame(url),
    `${streamHost}/openlive/F90871234_1_2.m3u8`,
  );
  const bareBefore = await metrics();
  const bareSwitches = [];
  for (let index = 0; index < switches; index += 1) {
    const channel = [3, 6, 1][index % 3];
    bareSwitches.push(
      await page.evaluate(
        (url) => window.__factoryBench.bareSwitch(url),
        `${streamHost}/openlive/F90871234_${channel}_2.m3u8`,
      ),
    );
  }
  const bareAfter = await metrics();
  const bareVideos = await page.evaluate(() => window.__factoryBench.videoElements());

  line('camera switch to its first frame', pageSwitches);
  line('bare player replaced, first frame', bareSwitches);
  const switchRatio = summarize(pageSwitches).median / summarize(bareSwitches).median;
  console.log(`switch median page / bare: ${switchRatio.toFixed(2)}`);
  describeMemory(`page, ${switches} switches`, pageBefore, pageAfter, pageVideos);
  describeMemory(`bare player, ${switches} replacements`, bareBefore, bareAfter, bareVideos);
} finally {
  await browser.close();
  server.close();
  rmSync(folder, { recursive: true, force: true });
}
