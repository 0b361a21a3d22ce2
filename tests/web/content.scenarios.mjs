// The content pipeline in Chromium against the local service stack: the interface's own content
// modules, bundled as one script (window.VelmoContent), run in a page of the development origin.
/* global VelmoContent -- the bundle the page loads */
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { build } from 'vite';

import { PAGE_ORIGIN, root } from './environment.mjs';

async function bundle() {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root,
    define: { __VELMO_PROFILE__: readFileSync(join(root, 'config/local.json'), 'utf8') },
    build: {
      write: false,
      minify: false,
      target: 'es2022',
      lib: {
        entry: join(root, 'tests/web/content-page.ts'),
        formats: ['iife'],
        name: 'VelmoContent',
        fileName: 'content',
      },
    },
  });
  return (Array.isArray(result) ? result[0] : result).output[0].code;
}

/** Registers the content scenarios on the layer's shared stack and browser. */
export function contentScenarios(environment) {
  let context;
  const { control, stackLog } = environment;

  /** A fresh page of the development origin with the bundle loaded ("a start of the client"). */
  async function openClient() {
    const page = await context.newPage();
    await page.goto(`${PAGE_ORIGIN}/`);
    return page;
  }

  async function signIn(page, mobile) {
    const sent = environment.codesSent(mobile);
    await page.evaluate((number) => VelmoContent.sendAppLoginCode(number), mobile);
    const code = await environment.smsCode(mobile, sent);
    await page.evaluate(([number, value]) => VelmoContent.loginApp(number, value), [mobile, code]);
  }

  before(async () => {
    const script = await bundle();
    context = await environment.browser().newContext();
    // The page of the development origin, served by the test itself (no server listens there).
    await context.route(`${PAGE_ORIGIN}/**`, (route) =>
      route.fulfill({
        status: 200,
        contentType: 'text/html; charset=utf-8',
        body: `<!doctype html><meta charset="utf-8"><title>content</title><script>${script}</script>`,
      }),
    );
  });

  after(async () => {
    await context?.close();
  });

  const requests = (path, status) =>
    stackLog()
      .split('\n')
      .filter((line) => line.includes(` GET ${path}`) && line.includes(` ${status} `)).length;

  test('after sign-in: manifest, module and catalog requests, then 304s on the next start', async () => {
    const page = await openClient();
    await signIn(page, '13800000001');
    const first = await page.evaluate(async () => {
      const repositories = VelmoContent.getVelmoCatalogRepositories();
      const gallery = await repositories.caseGallery.load();
      const videos = await VelmoContent.loadVideos();
      return {
        pictures: gallery.data.items.length,
        source: gallery.source,
        films: videos.brandVideos.length,
      };
    });
    assert.ok(first.pictures > 0 && first.films > 0);
    assert.equal(first.source, 'network');
    assert.ok(requests('/app/v1/velmo/content/manifest', 200) >= 1);
    assert.ok(requests('/app/v1/velmo/content/modules/case-gallery', 200) === 1);
    assert.ok(requests('/app/v1/velmo/content/modules/videos', 200) === 1);
    await page.close();

    const next = await openClient();
    const again = await next.evaluate(async () => {
      const gallery = await VelmoContent.getVelmoCatalogRepositories().caseGallery.load({
        forceRefresh: true,
      });
      await VelmoContent.loadVideos({ forceRefresh: true });
      return gallery.source;
    });
    assert.equal(again, 'cache');
    assert.equal(requests('/app/v1/velmo/content/modules/case-gallery', 304), 1);
    assert.equal(requests('/app/v1/velmo/content/modules/videos', 304), 1);
    assert.equal(requests('/app/v1/velmo/content/modules/case-gallery', 200), 1);
    await next.close();
  });

  test('dealers 2001 and 2002 receive different member documents', async () => {
    const titles = async (mobile) => {
      const page = await openClient();
      await signIn(page, mobile);
      const documents = await page.evaluate(async () => {
        const loaded = await VelmoContent.loadDocuments();
        return loaded.documents.map((document) => document.id);
      });
      await page.close();
      return documents;
    };
    const first = await titles('13800000002');
    const second = await titles('13800000004');
    assert.ok(first.includes('dealer-report-2001'));
    assert.ok(!first.includes('dealer-report-2002'));
    assert.ok(second.includes('dealer-report-2002'));
    assert.ok(!second.includes('dealer-report-2001'));
  });

  test('withdrawing a module at the stack removes it from the client', async () => {
    const page = await openClient();
    const before = await page.evaluate(
      async () => (await VelmoContent.loadVideos()).brandVideos.length,
    );
    assert.ok(before > 0);
    await control('content/withdraw', { module: 'videos', scope: 'public' });
    const after = await page.evaluate(async () => {
      try {
        await VelmoContent.loadVideos({ forceRefresh: true });
        return 'shown';
      } catch (error) {
        return `${error.name}: ${error.message}`;
      }
    });
    assert.equal(after, 'ContentAccessError: 该栏目当前未开放');
    await control('content/restore', { module: 'videos' });
    await page.close();
  });

  test('a CDN catalog typed as text is refused with its message', async () => {
    const page = await openClient();
    await control('faults', {
      host: 'cdn.velmo.test',
      path: '/velmo/app-content/2026-08-04-v1/catalogs/VelmoCaseVideoCatalog.json',
      kind: 'content-type',
      contentType: 'text/plain',
    });
    const message = await page.evaluate(async () => {
      try {
        return `videos: ${await VelmoContent.loadCdnCaseVideoCatalog()}`;
      } catch (error) {
        return error.message;
      }
    });
    assert.equal(message, '远程目录内容类型无效');
    assert.match(
      await page.evaluate(async () => `videos: ${await VelmoContent.loadCdnCaseVideoCatalog()}`),
      /^videos: [1-9]/,
    );
    await page.close();
  });

  test('a public PDF address whose body is HTML is refused', async () => {
    const page = await openClient();
    const message = await page.evaluate(async () => {
      try {
        await VelmoContent.fetchPublicContentPDF(
          'https://cdn.velmo.test/velmo/app-content/media/public/documents/network-sign-in.pdf',
        );
        return 'accepted';
      } catch (error) {
        return error.message;
      }
    });
    assert.equal(message, '资料文件内容不是 PDF');
    await page.close();
  });
}
