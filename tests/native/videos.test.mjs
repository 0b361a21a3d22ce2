// The video pages on the real host against the local service stack: a brand film streams from
// the CDN and plays in the web view (its time advances; H.264/AAC MP4, and VP8/Vorbis WebM), and
// the screenshots of the brand video, case video and tutorial pages and of the reel player in
// light and dark.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  clickOn,
  delay,
  screenshot,
  signInThroughPage,
  startHost,
  startScenario,
  waitFor,
} from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';
const screenshots = join(import.meta.dirname, '../../docs/screenshots');

let scenario;
let display;
let host;
let log;

before(async () => {
  if (skip) return;
  scenario = await startScenario('videos');
  ({ display, log } = scenario);
  host = await startHost(display.display, { home: scenario.home });
  await waitFor(
    () => host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__ === "object"'),
    'the bridge marker',
  );
  await signInThroughPage(host, '13800000001', log);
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
const visit = (hash) => host.execute('location.hash = arguments[0]; return true;', [hash]);

/** The open player's video: its address, position, readiness and pause state. */
const playerVideo = () =>
  state(`(() => {
    const video = document.querySelector('[role="dialog"] video');
    return video && { src: video.currentSrc, time: video.currentTime, readyState: video.readyState,
      paused: video.paused, error: video.error?.code ?? null };
  })()`);

/** A screenshot once the window has painted the page (it paints a few seconds after the DOM). */
async function keep(name) {
  await delay(3_000);
  const file = await screenshot(display.display, name);
  mkdirSync(screenshots, { recursive: true });
  copyFileSync(file, join(screenshots, `${name}.png`));
}

async function useTheme(theme) {
  await host.execute(
    `localStorage.setItem('velmo.desktop.theme', arguments[0]); location.reload(); return true;`,
    [theme],
  );
  await waitFor(
    () => state(`document.documentElement.dataset.theme === ${JSON.stringify(theme)}`),
    `the ${theme} appearance`,
  );
  await waitFor(() => state('document.querySelector(".dealer-badge") !== null'), 'the shell');
}

const closePlayer = () =>
  host.execute(
    `document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
     return true;`,
  );

test('a brand film from the CDN plays in the web view', { skip }, async () => {
  await visit('#/videos');
  await waitFor(() => state('document.querySelectorAll(".film-card").length > 0'), 'the films');
  await clickOn(host, '.film-card--featured .film-card__button');
  const first = await waitFor(async () => {
    const video = await playerVideo();
    assert.equal(video?.error ?? null, null, `the film failed: ${JSON.stringify(video)}`);
    return video !== null && video.time > 0.2 ? video : null;
  }, 'the film playing');
  assert.match(first.src, /^https:\/\/cdn\.velmo\.test\/velmo\/videos\/brand\/.+\/master\.mp4$/);
  const later = await waitFor(async () => {
    const video = await playerVideo();
    return video.time > first.time + 0.5 ? video : null;
  }, 'the film time advancing');
  assert.equal(later.paused, false);
  assert.equal(await state('document.querySelector(".film-player__stage").dataset.ready'), 'true');
  await closePlayer();

  // The same film as WebM (VP8 and Vorbis) also decodes and plays in this engine.
  const webm = first.src.replace(/\.mp4$/, '.webm');
  const webmTime = await host.executeAsync(
    `const [address, done] = arguments;
     const video = document.createElement('video');
     video.muted = true;
     video.src = address;
     video.addEventListener('error', () => done(-1));
     video.addEventListener('timeupdate', () => { if (video.currentTime > 0.5) done(video.currentTime); });
     document.body.append(video);
     video.play().catch(() => done(-2));`,
    [webm],
  );
  assert.ok(webmTime > 0.5, `the WebM film did not play (${webmTime})`);
  await host.execute(
    "document.querySelectorAll('body > video').forEach((v) => v.remove()); return true;",
  );
});

test('screenshots of the video pages and the reel player, light and dark', { skip }, async () => {
  for (const theme of ['light', 'dark']) {
    await useTheme(theme);
    await visit('#/videos');
    await waitFor(
      () =>
        state(
          `[...document.querySelectorAll('.film-card img')].slice(0, 3)
             .every((image) => image.dataset.imageState === 'ready')`,
        ),
      'the first posters',
    );
    await keep(`videos-${theme}`);

    await visit('#/case-videos');
    await waitFor(
      () =>
        state(
          `[...document.querySelectorAll('.case-card__cover')].slice(0, 12)
             .every((image) => image.complete && image.naturalWidth > 0)`,
        ),
      'the first case covers',
    );
    await keep(`case-videos-${theme}`);
    await clickOn(host, '.case-card[data-index="1"]');
    await waitFor(
      () => state('document.querySelector(".reel-player__stage")?.dataset.ready === "true"'),
      'the reel playing',
    );
    await keep(`case-videos-reel-${theme}`);
    await closePlayer();

    await visit('#/ai-design/academy');
    await waitFor(
      () =>
        state(
          `document.querySelectorAll('.course-card img').length > 0 &&
           [...document.querySelectorAll('.course-card img')]
             .every((image) => image.dataset.imageState === 'ready')`,
        ),
      'the course covers',
    );
    await keep(`ai-tutorials-${theme}`);
  }
});
