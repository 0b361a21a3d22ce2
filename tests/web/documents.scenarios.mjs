// The document reader in Chromium against the stack, with the real PDF engine: every file that
// exercises the engine opens or fails with the reader's message, a broken page says so while the
// others draw, scripts and links inside a file stay inert, and every engine resource comes from
// the client's own assets.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { PAGE_ORIGIN, serveInterface, signInByTyping } from './environment.mjs';
import { ENGINE_PREFIX, serveEngine } from './pdfEngineFiles.mjs';

const LOAD_FAILED = '资料暂时无法读取，请返回资料中心重试。';
const PAGE_FAILED = '这一页暂时无法显示。';

/** Registers the document reader scenarios on the layer's shared stack and browser. */
export function documentScenarios(environment) {
  let context;
  let page;
  const requests = [];
  const dialogs = [];

  before(async () => {
    context = await environment.browser().newContext({ viewport: { width: 1280, height: 900 } });
    await serveInterface(context);
    await serveEngine(context);
    context.on('request', (request) => requests.push(request.url()));
    page = await signInByTyping(context, environment, '13800000001');
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      dialog.dismiss().catch(() => undefined);
    });
  });

  after(async () => {
    await context?.close();
  });

  async function openDocument(id) {
    await page.evaluate((target) => {
      location.hash = target;
    }, `#/documents/${id}`);
    await page.getByRole('button', { name: '关闭阅读器' }).waitFor();
  }

  /** Waits for the canvas of page n, or for a load or page failure; gives which came. */
  async function pageOutcome(n) {
    const canvas = page.getByRole('img', { name: `资料第${n}页` });
    const loadFailed = page.getByText(LOAD_FAILED);
    const pageFailed = page.getByText(PAGE_FAILED);
    await canvas.or(loadFailed).or(pageFailed).first().waitFor({ timeout: 60_000 });
    if (await loadFailed.isVisible()) return 'load-failed';
    if (await pageFailed.isVisible()) return 'page-failed';
    return 'drawn';
  }

  /** Share of the canvas's sampled pixels that are not white, and its size. */
  function canvasInk(n) {
    return page.getByRole('img', { name: `资料第${n}页` }).evaluate((canvas) => {
      const context = canvas.getContext('2d');
      const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
      let inked = 0;
      let sampled = 0;
      for (let i = 0; i < data.length; i += 4 * 97) {
        sampled += 1;
        if (data[i] < 200 || data[i + 1] < 200 || data[i + 2] < 200) inked += 1;
      }
      return { ink: inked / sampled, width: canvas.width, height: canvas.height };
    });
  }

  const engineFetches = (name) =>
    requests.filter(
      (url) => url.startsWith(`${PAGE_ORIGIN}${ENGINE_PREFIX}`) && url.endsWith(name),
    );

  describe('PDF documents with the real engine', () => {
    test('each file that exercises the engine opens, or fails with the reader message', async () => {
      const cases = [
        ['lab-chinese-text', 'drawn', 0.002],
        ['lab-jpeg', 'drawn', 0.05],
        ['lab-jpeg2000', 'drawn', 0.05],
        ['lab-jbig2', 'drawn', 0.05],
        ['lab-mixed-sizes', 'drawn', 0.001],
        ['lab-scripted', 'drawn', 0.001],
        ['lab-large', 'drawn', 0.05],
        ['lab-corrupt', 'load-failed'],
        ['lab-oversized', 'load-failed'],
      ];
      for (const [id, expected, minimumInk] of cases) {
        await openDocument(id);
        assert.equal(await pageOutcome(1), expected, id);
        if (expected === 'drawn') {
          const { ink, width } = await canvasInk(1);
          assert.ok(ink >= minimumInk, `${id}: ${ink} of the page is inked`);
          // Drawn at most 1,200 px wide: twice an A4 page's 595 pt is held to that.
          assert.ok(width <= 1200 && width >= 595, `${id}: ${width} px wide`);
        }
      }
    });

    test('character maps, fonts and image decoders come from the client itself', async () => {
      assert.ok(engineFetches('UniGB-UCS2-H.bcmap').length > 0, 'the predefined character map');
      assert.ok(engineFetches('openjpeg.wasm').length > 0, 'the JPEG 2000 decoder');
      assert.ok(engineFetches('jbig2.wasm').length > 0, 'the JBIG2 decoder');
      assert.ok(engineFetches('pdf.worker.min.mjs').length > 0, 'the worker');
      const elsewhere = requests.filter(
        (url) =>
          !url.startsWith(`${PAGE_ORIGIN}/`) &&
          !url.startsWith('https://cdn.velmo.test/') &&
          !url.startsWith('https://api.velmo.test/') &&
          !url.startsWith('blob:') &&
          !url.startsWith('data:'),
      );
      assert.deepEqual(elsewhere, []);
    });

    test('a broken page says so while the pages around it draw', async () => {
      await openDocument('lab-broken-page');
      assert.equal(await pageOutcome(1), 'drawn');
      await page.getByText('第 1 / 3 页').waitFor();
      const next = page
        .getByRole('navigation', { name: 'PDF分页' })
        .getByRole('button', { name: '下一页' });
      await next.click();
      assert.equal(await pageOutcome(2), 'page-failed');
      await next.click();
      assert.equal(await pageOutcome(3), 'drawn');
      assert.equal(await page.getByText(PAGE_FAILED).count(), 0);
      assert.ok((await canvasInk(3)).ink > 0.001);
    });

    test('pages of mixed sizes keep their shape', async () => {
      await openDocument('lab-mixed-sizes');
      assert.equal(await pageOutcome(1), 'drawn');
      const next = page
        .getByRole('navigation', { name: 'PDF分页' })
        .getByRole('button', { name: '下一页' });
      const shapes = [];
      for (let n = 1; n <= 5; n += 1) {
        if (n > 1) await next.click();
        assert.equal(await pageOutcome(n), 'drawn');
        const { width, height } = await canvasInk(n);
        shapes.push(width > height ? 'wide' : width === height ? 'square' : 'tall');
      }
      // Portrait, landscape, square, tall, and a portrait page turned a quarter.
      assert.deepEqual(shapes, ['tall', 'wide', 'square', 'tall', 'wide']);
    });

    test('scripts and links inside a file do nothing', async () => {
      const before = requests.length;
      await openDocument('lab-scripted');
      assert.equal(await pageOutcome(1), 'drawn');
      const canvas = page.getByRole('img', { name: '资料第1页' });
      const box = await canvas.boundingBox();
      // Where the outward link and the script link lie on the page (PDF points from the bottom).
      for (const y of [615, 555]) {
        await page.mouse.click(
          box.x + (150 / 595) * box.width,
          box.y + ((842 - y) / 842) * box.height,
        );
      }
      assert.deepEqual(dialogs, []);
      assert.equal(context.pages().length, 1);
      assert.match(page.url(), /#\/documents\/lab-scripted$/);
      assert.deepEqual(
        requests.slice(before).filter((url) => url.includes('www.velmo.test')),
        [],
      );
    });

    test('a protected PDF is drawn from its authorised download', async () => {
      await openDocument('test-report-formaldehyde');
      assert.equal(await pageOutcome(1), 'drawn');
      assert.ok(
        requests.some(
          (url) => url.includes('/content/assets/') && url.includes('/download?ticket='),
        ),
      );
    });
  });
}
