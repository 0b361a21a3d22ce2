// The document centre and reader on the real host against the local service stack: a protected
// page bundle turns pages through the private-asset fetcher and lets go of the pictures it left;
// PDFs draw in a real worker whose module, character maps and WebAssembly decoders come from the
// host's own scheme under its content policy. Screenshots of the document centre, a spread, a
// PDF page and an article, light and dark.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  clickOn,
  screenshotsInBothThemes,
  signInToShell,
  stackControl,
  startHost,
  startScenario,
  waitFor,
} from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';

let scenario;
let display;
let host;
let log;

const text = (css) =>
  host.execute('return document.querySelector(arguments[0])?.textContent ?? ""', [css]);

async function openDocument(hash) {
  await host.execute('location.hash = arguments[0]; return true', [hash]);
  await waitFor(
    () => host.execute('return document.querySelector(\'[aria-label="关闭阅读器"]\') !== null'),
    `the reader of ${hash}`,
    30_000,
  );
}

/** The pictures on the stage: name, address and whether the picture has been decoded. */
const stagePictures = () =>
  host.execute(`
    return [...document.querySelectorAll('.reader-page')].map((figure) => {
      const picture = figure.querySelector('img');
      return {
        name: figure.getAttribute('aria-label'),
        src: picture?.getAttribute('src') ?? null,
        decoded: picture !== null && picture.complete && picture.naturalWidth > 0,
      };
    });
  `);

const allDecoded = (names) =>
  waitFor(
    async () => {
      const pictures = await stagePictures();
      const shown = pictures.map((picture) => picture.name);
      return JSON.stringify(shown) === JSON.stringify(names) &&
        pictures.every((picture) => picture.decoded)
        ? pictures
        : null;
    },
    `${names.join(', ')} decoded`,
    30_000,
  );

/** Whether an object address still opens as a picture (a released one does not). */
const addressOpens = (url) =>
  host.executeAsync(
    `const [url, done] = arguments;
     const picture = new Image();
     picture.onload = () => done(true);
     picture.onerror = () => done(false);
     picture.src = url;`,
    [url],
  );

/** Waits for the canvas of PDF page n; gives the share of sampled pixels that are not white. */
async function drawnPdfPage(n) {
  await waitFor(
    () =>
      host.execute(
        `const failed = [...document.querySelectorAll('.pdf-reader [role="alert"]')].map((e) => e.textContent);
         if (failed.length > 0) throw new Error(failed.join(' '));
         return document.querySelector('canvas[aria-label="资料第' + arguments[0] + '页"]') !== null;`,
        [n],
      ),
    `PDF page ${n}`,
    60_000,
  );
  return host.execute(
    `const canvas = document.querySelector('canvas[aria-label="资料第' + arguments[0] + '页"]');
     const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
     let inked = 0, sampled = 0;
     for (let i = 0; i < data.length; i += 4 * 97) {
       sampled += 1;
       if (data[i] < 200 || data[i + 1] < 200 || data[i + 2] < 200) inked += 1;
     }
     return inked / sampled;`,
    [n],
  );
}

before(async () => {
  if (skip) return;
  scenario = await startScenario('documents');
  ({ display, log } = scenario);
  await stackControl('reset');
  host = await startHost(display.display, { home: scenario.home });
  await signInToShell(host, '13800000001', log);
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await scenario?.close();
  }
});

test('the document centre lists the library', { skip }, async () => {
  await host.execute('location.hash = "#/documents"; return true');
  await waitFor(
    () => host.execute('return document.querySelectorAll(".document-row").length > 20'),
    'the document rows',
    30_000,
  );
  await screenshotsInBothThemes(host, display.display, 'documents-center');
});

test('a protected bundle turns pages and lets go of the pictures it left', { skip }, async () => {
  await openDocument('#/documents/dealer-policy-2026?page=1');
  const first = await allDecoded(['第 1 页', '第 2 页']);
  assert.ok(
    first.every((picture) => picture.src.startsWith('blob:')),
    JSON.stringify(first),
  );
  assert.equal(await addressOpens(first[0].src), true);

  for (const names of [
    ['第 3 页', '第 4 页'],
    ['第 5 页', '第 6 页'],
    ['第 7 页', '第 8 页'],
  ]) {
    await clickOn(host, 'button[aria-label="下一页"]');
    const shown = await allDecoded(names);
    assert.ok(shown.every((picture) => picture.src.startsWith('blob:')));
  }
  // Pages 1 and 2 lie two units behind the window now: their addresses are released.
  assert.equal(await addressOpens(first[0].src), false);
  assert.equal(await addressOpens(first[1].src), false);
  assert.equal(await text('.reader-strip__position strong'), '04');
});

test('a printed spread in spread mode', { skip }, async () => {
  await openDocument('#/documents/velmo-installation-manual?page=6');
  await allDecoded(['第 4 跨页']);
  await screenshotsInBothThemes(host, display.display, 'documents-spread');
});

test('a PDF draws in a worker with decoders from the host scheme', { skip }, async () => {
  await openDocument('#/documents/lab-chinese-text');
  assert.ok((await drawnPdfPage(1)) > 0.002, 'Chinese text through a predefined character map');
  // The engine ran in a worker: on the page itself no worker module was ever loaded.
  assert.equal(await host.execute('return typeof globalThis.pdfjsWorker'), 'undefined');
  await screenshotsInBothThemes(host, display.display, 'documents-pdf');

  // JBIG2 pictures need the WebAssembly decoder (the client carries no stand-in for it); JPEG
  // 2000 pictures draw through the decoder this engine can run.
  for (const id of ['lab-jbig2', 'lab-jpeg2000']) {
    await openDocument(`#/documents/${id}`);
    assert.ok((await drawnPdfPage(1)) > 0.05, `${id} draws its picture`);
  }
});

test('an article in the brand plain-text form', { skip }, async () => {
  await openDocument('#/documents/installation-essentials');
  await waitFor(
    async () => (await text('.document-article h1')) === '全屋定制安装要点',
    'the article title',
    30_000,
  );
  assert.equal(await text('.document-article h2'), '一、进场前');
  // The markup in the text shows as text.
  assert.equal(
    await host.execute('return document.querySelector(".document-article b") === null'),
    true,
  );
  await screenshotsInBothThemes(host, display.display, 'documents-article');
});
