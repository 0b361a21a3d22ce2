// Factory live on the real host against the local service stack: after the viewing notice a live
// camera plays through the local camera kit (open-API address, hls.js, time advances), switching
// cameras starts the other channel, a scripted stream failure ends in the error panel, and a
// recording on the video-on-demand origin plays in the recordings player. Screenshots of the
// live picture and of the recordings player, light and dark.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  clickOn,
  delay,
  screenshot,
  setTheme,
  signInThroughPage,
  stackControl,
  startHost,
  startScenario,
  waitFor,
} from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';
const screenshots = join(import.meta.dirname, '../../docs/screenshots');
const RECORDING_PLAYLIST = 'https://vod.velmo.test/factory/production-recording-01/index.m3u8';

let scenario;
let display;
let host;

before(async () => {
  if (skip) return;
  scenario = await startScenario('factory-live');
  display = scenario.display;
  // The module names the built-in playlist, so the recordings player meets an HLS address.
  await stackControl('content/publish', {
    module: 'factory-recordings',
    data: {
      recordings: [
        {
          id: 'factory-production-recording-01',
          title: '工厂生产实录',
          subtitle: '从板件加工到成品展示的完整生产记录',
          duration: '01:27:46',
          aspectRatio: '9:16',
          mediaUrl: RECORDING_PLAYLIST,
          posterUrl:
            'https://cdn.velmo.test/velmo/videos/factory/production-recording-01/poster.jpg',
        },
      ],
    },
  });
  host = await startHost(display.display, { home: scenario.home });
  await waitFor(
    () => host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__ === "object"'),
    'the bridge marker',
  );
  await signInThroughPage(host, '13800000001', scenario.log);
  await waitFor(() => state('document.querySelector(".dealer-badge") !== null'), 'the shell');
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await scenario?.close();
  }
});

const state = (script) => host.execute(`return ${script};`);
const click = (css) =>
  host.execute(
    'const element = document.querySelector(arguments[0]); element?.click(); return element !== null;',
    [css],
  );

/** The live picture's video, status and error panel. */
const live = () =>
  state(`(() => {
    const video = document.querySelector('.factory-live__video');
    return {
      time: video?.currentTime ?? null,
      src: video?.currentSrc ?? null,
      status: document.querySelector('.factory-status__value')?.textContent.trim() ?? '',
      camera: document.querySelector('.factory-live__camera')?.textContent ?? '',
      error: document.querySelector('.factory-live [role="alert"]')?.textContent ?? null,
    };
  })()`);

/** Waits for the live picture; the error panel instead fails the check with what it says. */
async function livePlaying(what) {
  const outcome = await waitFor(
    async () => {
      const now = await live();
      return now.status === '实时直播中' || now.error !== null ? now : null;
    },
    what,
    60_000,
  );
  if (outcome.error !== null) {
    throw new Error(`${what}: the stream failed; the live area: ${JSON.stringify(outcome)}`);
  }
}

async function timeAdvances(read, what) {
  const first = await waitFor(
    async () => {
      const now = await read();
      return now !== null && now > 0.2 ? now : null;
    },
    `${what} to start`,
    60_000,
  );
  await waitFor(async () => (await read()) > first + 1, `${what} to advance`, 30_000);
}

async function keep(name) {
  await delay(3_000);
  const file = await screenshot(display.display, name);
  mkdirSync(screenshots, { recursive: true });
  copyFileSync(file, join(screenshots, `${name}.png`));
}

test(
  'a live camera plays through the local camera kit after the viewing notice',
  { skip },
  async (t) => {
    await host.execute('location.hash = "#/factory-live"; return true');
    await waitFor(
      () => state('document.querySelector("h2")?.textContent === "工厂监控直播"'),
      'the page',
    );
    const notice = await state('document.querySelector(".factory-live__panel h3")?.textContent');
    assert.equal(notice, '开始查看实时画面');
    t.diagnostic(
      `WebGL in this web view: ${await state(
        '(() => { const c = document.createElement("canvas"); return Boolean(c.getContext("webgl2") || c.getContext("webgl")); })()',
      )}`,
    );

    await host.execute(
      '[...document.querySelectorAll("button")].find((b) => b.textContent === "确认并连接").click(); return true',
    );
    await livePlaying('the first live frame');
    const playing = await live();
    assert.equal(playing.camera, '视频1');
    assert.match(playing.src, /^blob:/, 'the stand-in plays the stream through media source');
    await timeAdvances(async () => (await live()).time, 'the live picture');
    assert.equal(
      await state('localStorage.getItem("velmo.factoryLive.privacyAccepted.v1")'),
      'true',
    );

    await setTheme(host, 'light');
    await keep('factory-live-light');
    await setTheme(host, 'dark');
    await keep('factory-live-dark');
  },
);

test('a broken stream ends in the error panel with a reconnect', { skip }, async () => {
  await stackControl('factory-live/live', { scenario: 'error', channel: 3 });
  try {
    await click('.factory-channel:nth-child(2)');
    const panel = await waitFor(async () => (await live()).error, 'the error panel', 60_000);
    assert.match(panel, /直播画面连接失败，请重新连接或切换通道/);
    assert.match(panel, /重新连接/);
  } finally {
    await stackControl('factory-live/live', { scenario: '' });
  }
});

test(
  'a recording on the video-on-demand origin plays in the recordings player',
  { skip },
  async (t) => {
    await setTheme(host, 'light');
    await waitFor(
      () => state('document.querySelector(".recording-card__button") !== null'),
      'the recordings shelf',
    );
    await host.execute(
      'document.querySelector(".recording-card__button").scrollIntoView({ block: "center" }); return true',
    );
    await clickOn(host, '.recording-card__button');
    const video = () =>
      state(`(() => {
      const element = document.querySelector('.recording-player video');
      return element && { time: element.currentTime, src: element.currentSrc, native: element.canPlayType('application/vnd.apple.mpegurl'),
        error: element.error?.code ?? null, paused: element.paused, buffered: [...Array(element.buffered.length).keys()].map((i) => [element.buffered.start(i), element.buffered.end(i)]), readyState: element.readyState, networkState: element.networkState,
        failure: document.querySelector('.recording-player__failure')?.textContent ?? null };
    })()`);
    // The page asks for playback itself once the film can play.
    await waitFor(
      async () => {
        const now = await video();
        return now !== null && now.readyState >= 3 && !now.paused;
      },
      'the recording playing',
      60_000,
    ).catch(async (error) => {
      throw new Error(`${error.message}; the player: ${JSON.stringify(await video())}`, {
        cause: error,
      });
    });
    try {
      await timeAdvances(async () => (await video())?.time ?? null, 'the recording');
    } catch (error) {
      throw new Error(`${error.message}; the player: ${JSON.stringify(await video())}`, {
        cause: error,
      });
    }
    const { src, native } = await video();
    t.diagnostic(`this web view plays HLS itself: "${native}"; source ${src.slice(0, 40)}`);
    if (native === '') assert.match(src, /^blob:/, 'hls.js feeds the video through media source');
    else assert.equal(src, RECORDING_PLAYLIST);
    assert.equal(await state('document.activeElement?.getAttribute("aria-label")'), '关闭工厂实录');
    await keep('factory-live-recording-light');
    await setTheme(host, 'dark');
    await keep('factory-live-recording-dark');
    await host.execute(
      'document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true',
    );
    await waitFor(
      () => state('document.querySelector(".recording-player") === null'),
      'the player closed',
    );
  },
);

// After the broken stream: choosing a camera starts it afresh.
test('a camera switch plays the next channel with one video element', { skip }, async () => {
  await host.execute('location.hash = "#/factory-live"; return true');
  await click('.factory-channel:nth-child(1)');
  await waitFor(async () => (await live()).camera === '视频1', 'the first channel chosen');
  await livePlaying('the live picture before the switch');
  await click('.factory-channel:nth-child(3)');
  await waitFor(async () => (await live()).camera === '视频6', 'the sixth channel chosen');
  await livePlaying('channel 6 playing');
  await timeAdvances(async () => (await live()).time, 'channel 6');
  assert.equal(await state('document.querySelectorAll(".factory-live__video").length'), 1);
});
