// The content pipeline in Chromium against the local service stack: the interface's modules run in
// a page of the development origin (which the stack's CORS admits); the `.test` names resolve to
// the stack's TLS listener and its certificate is the only one accepted.
//
//   node --test tests/web/content.test.mjs      (VELMO_BUILD_DIR, default build-devstack)
/* global VelmoContent -- the bundle the page loads */
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { build } from 'vite';

import { startDevstack } from './devstack.mjs';

const root = resolve(import.meta.dirname, '../..');
const buildDir = resolve(root, process.env.VELMO_BUILD_DIR ?? 'build-devstack');
const PAGE_ORIGIN = 'http://127.0.0.1:1420';
const work = mkdtempSync(join(tmpdir(), 'velmo-content-web-'));
const logFile = join(work, 'stack.log');

let stopStack;
let addresses;
let controlOrigin;
let browser;
let context;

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

/** The base64 SHA-256 of the server certificate's public key, for Chromium's SPKI allow-list. */
function serverKeyPin() {
  const certificate = join(buildDir, 'devstack/tls/server.pem');
  const key = execFileSync('openssl', ['x509', '-in', certificate, '-pubkey', '-noout']);
  const der = execFileSync('openssl', ['pkey', '-pubin', '-outform', 'der'], { input: key });
  return execFileSync('openssl', ['dgst', '-sha256', '-binary'], { input: der }).toString('base64');
}

async function control(path, body = {}) {
  const response = await fetch(`${controlOrigin}/__devstack/v1/${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  assert.equal(response.status, path === 'faults' ? 201 : 200, `control ${path}`);
}

function stackLog() {
  return readFileSync(logFile, 'utf8');
}

function smsCode(mobile) {
  const lines = stackLog()
    .split('\n')
    .filter((line) => line.includes(`sms-code mobile=${mobile} `));
  return /code=(\d+)/.exec(lines.at(-1) ?? '')?.[1];
}

/** A fresh page of the development origin with the bundle loaded ("a start of the client"). */
async function openClient() {
  const page = await context.newPage();
  await page.goto(`${PAGE_ORIGIN}/`);
  return page;
}

async function signIn(page, mobile) {
  await page.evaluate((number) => VelmoContent.sendAppLoginCode(number), mobile);
  const code = smsCode(mobile);
  assert.ok(code, `an SMS code for ${mobile}`);
  await page.evaluate(([number, value]) => VelmoContent.loginApp(number, value), [mobile, code]);
}

before(async () => {
  const script = await bundle();
  ({ addresses, stop: stopStack } = await startDevstack(buildDir, work, logFile));
  controlOrigin = addresses.api;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      // The page is fulfilled by the test, so the browser cannot tell it is a loopback page
      // itself; the stack behind the `.test` names is on loopback.
      '--disable-features=LocalNetworkAccessChecks',
      `--host-resolver-rules=MAP *.test 127.0.0.1:${addresses.httpsPort}, EXCLUDE localhost`,
      `--ignore-certificate-errors-spki-list=${serverKeyPin()}`,
    ],
  });
  context = await browser.newContext();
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
  await browser?.close();
  await stopStack?.();
  rmSync(work, { recursive: true, force: true });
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
