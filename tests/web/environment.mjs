// One local service stack and one Chromium for the whole web end-to-end layer. Pages run on the
// development origin (which the stack's CORS admits); the `.test` names resolve to the stack's
// TLS listener, whose certificate is the only one accepted.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

import { startDevstack } from './devstack.mjs';

export const root = resolve(import.meta.dirname, '../..');
export const buildDir = resolve(root, process.env.VELMO_BUILD_DIR ?? 'build');
export const PAGE_ORIGIN = 'http://127.0.0.1:1420';

/** The base64 SHA-256 of the server certificate's public key, for Chromium's SPKI allow-list. */
function serverKeyPin() {
  const certificate = join(buildDir, 'devstack/tls/server.pem');
  const key = execFileSync('openssl', ['x509', '-in', certificate, '-pubkey', '-noout']);
  const der = execFileSync('openssl', ['pkey', '-pubin', '-outform', 'der'], { input: key });
  return execFileSync('openssl', ['dgst', '-sha256', '-binary'], { input: der }).toString('base64');
}

export async function startWebEnvironment() {
  const work = mkdtempSync(join(tmpdir(), 'velmo-web-'));
  const logFile = join(work, 'stack.log');
  const { addresses, stop: stopStack } = await startDevstack(buildDir, work, logFile);
  let browser;
  try {
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--no-first-run',
        '--disable-background-networking',
        // Pages are fulfilled by the test, so the browser cannot tell they are loopback pages
        // itself; the stack behind the `.test` names is on loopback.
        '--disable-features=LocalNetworkAccessChecks',
        `--host-resolver-rules=MAP *.test 127.0.0.1:${addresses.httpsPort}, EXCLUDE localhost`,
        `--ignore-certificate-errors-spki-list=${serverKeyPin()}`,
      ],
    });
  } catch (error) {
    await stopStack();
    throw error;
  }

  const stackLog = () => readFileSync(logFile, 'utf8');
  const codeLines = (mobile) =>
    stackLog()
      .split('\n')
      .filter((line) => line.includes(`sms-code mobile=${mobile} `));

  return {
    browser,
    stackLog,
    /** Sends a request to the stack's loopback control endpoint. */
    async control(path, body = {}) {
      const response = await fetch(`${addresses.api}/__devstack/v1/${path}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
      assert.equal(response.status, path === 'faults' ? 201 : 200, `control ${path}`);
    },
    /** The newest SMS code of `mobile`; with `sentBefore`, waits for a code after that many. */
    async smsCode(mobile, sentBefore = 0) {
      for (let tries = 0; tries < 100; tries += 1) {
        const lines = codeLines(mobile);
        if (lines.length > sentBefore) return /code=(\d+)/.exec(lines.at(-1))?.[1];
        await new Promise((done) => setTimeout(done, 50));
      }
      throw new Error(`no SMS code for ${mobile}`);
    },
    codesSent: (mobile) => codeLines(mobile).length,
    async stop() {
      await browser.close();
      await stopStack();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.json': 'application/json',
};

/**
 * Serves the built interface on the development origin in `context`, as the host's asset table
 * does: the Vite output first, then the rest of public/.
 */
export async function serveInterface(context) {
  const built = join(buildDir, 'interface');
  assert.ok(existsSync(join(built, 'index.html')), `the interface is built in ${built}`);
  await context.route(`${PAGE_ORIGIN}/**`, (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname);
    const relative = path === '/' ? 'index.html' : path.slice(1);
    const file = [built, join(root, 'public')]
      .map((base) => [base, resolve(base, relative)])
      .find(([base, candidate]) => candidate.startsWith(`${base}/`) && existsSync(candidate))?.[1];
    if (file === undefined) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({
      status: 200,
      contentType: CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
      body: readFileSync(file),
    });
  });
}

/** Signs `mobile` in by typing, as a user would, in a new page of `context`; gives the page. */
export async function signInByTyping(context, environment, mobile) {
  const page = await context.newPage();
  await page.goto(`${PAGE_ORIGIN}/`);
  await page.getByPlaceholder('请输入 11 位手机号').fill(mobile);
  const sent = environment.codesSent(mobile);
  await page.getByRole('button', { name: '获取短信验证码' }).click();
  const code = await environment.smsCode(mobile, sent);
  await page.getByPlaceholder('请输入验证码').fill(code);
  await page.getByRole('button', { name: '登录并进入工作台' }).click();
  await page.getByRole('navigation', { name: '主导航' }).waitFor();
  return page;
}
