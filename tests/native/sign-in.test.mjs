// Signing in on the real host against the local service stack: the SMS code from the stack's log,
// a refresh and a restart that keep the user signed in (the shell revealed by the readiness
// signal, with the window manager's frame and no title-bar strip of the page's own), the refresh
// token found only in the Secret Service, and a session revoked at the stack that ends on the
// sign-in page. Before all that, the page reaches a name the stack serves under a wildcard on its
// very first request.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  listWindows,
  signInThroughPage,
  removeHome,
  screenshot,
  startDisplay,
  startHost,
  waitFor,
  runDevstack as runStack,
} from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';
const control = 'http://127.0.0.1:4096/__devstack/v1/';
const mobile = '13800000001';

let display;
let host;
let stackPid;
let work;
let home;
let log;

const runDevstack = (...args) => runStack(log, ...args);

async function stackControl(path, body = {}) {
  const response = await fetch(control + path, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  assert.ok(response.ok, `${path}: ${response.status}`);
}

before(async () => {
  if (skip) return;
  work = mkdtempSync(join(tmpdir(), 'velmo-sign-in-'));
  home = join(work, 'home');
  log = join(work, 'devstack.log');
  stackPid = runDevstack('start');
  display = await startDisplay();
  host = await startHost(display.display, { home });
});

after(async () => {
  try {
    await host?.stop();
    await display?.stop();
  } finally {
    if (stackPid) runDevstack('stop', stackPid);
    if (home) await removeHome(home);
    if (work) rmSync(work, { recursive: true, force: true });
  }
});

/** Regaining focus validates the session (unless a validation is running: then try again). */
const revalidate = () => host.execute('window.dispatchEvent(new Event("focus")); return true');
const heading = () => host.execute('return document.querySelector("h1")?.textContent ?? null');
const SHELL_TITLE = '品牌数智工作台';

/** The shell as this platform draws it: the window manager's frame, no strip of the page's own. */
async function assertShellWithoutTitleBar() {
  const page = await host.execute(`
    const root = document.documentElement;
    const style = getComputedStyle(root);
    return {
      userAgent: navigator.userAgent,
      platform: root.getAttribute('data-desktop-platform'),
      heights: ['--macos-titlebar-height', '--windows-titlebar-height', '--desktop-titlebar-height']
        .map((name) => style.getPropertyValue(name).trim()),
      strips: document.querySelectorAll('.macos-titlebar-drag-region, .windows-titlebar').length,
      topBar: document.querySelector('.app-topbar').getBoundingClientRect().height,
      navigation: document.querySelector('nav[aria-label="主导航"]') !== null,
      firstRenders: performance.getEntriesByName('velmo-first-render').length,
    };
  `);
  assert.equal(page.platform, null, `no desktop platform for ${page.userAgent}`);
  assert.deepEqual(page.heights, ['0px', '0px', '0px']);
  assert.equal(page.strips, 0);
  assert.equal(page.topBar, 78);
  assert.ok(page.navigation);
  assert.equal(page.firstRenders, 1);
}
// The page answers text: a null answer would come back as the whole WebDriver payload.
const storedSession = async () => {
  const text = await host.execute('return localStorage.getItem("velmo.desktop.app-session") ?? ""');
  return text === '' ? null : JSON.parse(text);
};

function secretStoreToken() {
  return execFileSync(
    'secret-tool',
    ['lookup', 'service', 'cn.velmo.showroom.desktop', 'account', 'app-refresh-token-v1'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] },
  ).trim();
}

/** Every file below `folder` whose bytes contain `needle`. */
function filesContaining(folder, needle) {
  const found = [];
  const visit = (path) => {
    let stats;
    try {
      stats = statSync(path);
    } catch {
      return; // gone while we looked (a socket, a lock file)
    }
    if (stats.isDirectory()) {
      for (const name of readdirSync(path)) visit(join(path, name));
    } else if (stats.isFile() && readFileSync(path).includes(needle)) {
      found.push(path);
    }
  };
  visit(folder);
  return found;
}

// The camera cloud's live host is a child of a wildcard name; no page has been there before.
test('the page reaches a wildcard child name of the stack on first use', { skip }, async () => {
  const address = 'https://hls.ys7cloud.test/openlive/first-use.m3u8';
  const outcome = await host.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch(arguments[0], { mode: 'no-cors', cache: 'no-store' }).then(
       (response) => done('answered ' + response.type),
       (error) => done('failed ' + error));`,
    [address],
  );
  assert.equal(outcome, 'answered opaque');
  await waitFor(
    () => readFileSync(log, 'utf8').includes('hls.ys7cloud.test GET /openlive/first-use.m3u8'),
    'the request in the stack log',
  );
});

test(
  'sign in with the code from the stack log, refresh, restart, then revocation',
  { skip },
  async () => {
    await waitFor(async () => (await heading()) === '经销商登录', 'the sign-in page');

    await signInThroughPage(host, mobile, log);
    await waitFor(async () => (await heading()) === SHELL_TITLE, 'the shell');
    assert.equal(
      await host.execute('return document.querySelector(".dealer-badge__name").textContent'),
      '维尔墨上海徐汇体验馆',
    );
    const first = await storedSession();
    assert.equal(first.refreshToken, '__cajbf_ruymqw_nftrfm_vlujv__');

    // An expired access token: the next validation refreshes and rotates both tokens.
    const firstToken = secretStoreToken();
    await stackControl('sessions/expire-access', { mobile });
    await waitFor(
      async () =>
        (await revalidate()) && (await storedSession())?.accessToken !== first.accessToken,
      'a refreshed session',
    );
    const refreshToken = secretStoreToken();
    assert.notEqual(refreshToken, firstToken);

    // A restart keeps the user signed in: the readiness signal reveals the shell, well before
    // the fail-open would, and the splash is gone.
    await host.stop();
    host = await startHost(display.display, { home });
    const revealed = await waitFor(
      async () => {
        const windows = await listWindows(display.display);
        return windows.length === 1 && windows[0].width === display.width ? Date.now() : null;
      },
      'the main window after a restart',
      20_000,
      100,
    );
    assert.ok(revealed - host.startedAt < 10_000, 'revealed by the readiness signal');
    await waitFor(async () => (await heading()) === SHELL_TITLE, 'the shell after a restart');
    await assertShellWithoutTitleBar();
    await screenshot(display.display, 'shell-after-restart');

    // The refresh token is in the Secret Service and nowhere else.
    assert.ok(refreshToken.length > 16);
    const webStorage = await host.execute(
      'return JSON.stringify(Object.fromEntries(Object.entries(localStorage)))',
    );
    assert.ok(!webStorage.includes(refreshToken), 'web storage');
    assert.deepEqual(filesContaining(home, refreshToken), [], 'the test home folder');
    assert.ok(!host.stderr().includes(refreshToken), "the host's standard error");

    // Revoked at the stack: the next validation ends on the sign-in page.
    await stackControl('sessions/revoke', { mobile });
    await waitFor(
      async () => (await revalidate()) && (await heading()) === '经销商登录',
      'the sign-in page after revocation',
    );
    assert.equal(await storedSession(), null);
  },
);
