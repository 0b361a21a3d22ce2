// Signing in on the real host against the local service stack: the SMS code from the stack's log,
// a refresh and a restart that keep the user signed in, the refresh token found only in the
// Secret Service, and a session revoked at the stack that ends on the sign-in page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';

import { buildDir, removeHome, startDisplay, startHost, waitFor } from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';
const repositoryRoot = resolve(import.meta.dirname, '../..');
const devstack = join(repositoryRoot, 'scripts/devstack.sh');
const control = 'http://127.0.0.1:4096/__devstack/v1/';
const mobile = '13800000001';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

let display;
let host;
let stackPid;
let work;
let home;
let log;

function runDevstack(...args) {
  return execFileSync('sh', [devstack, ...args], {
    encoding: 'utf8',
    env: { ...process.env, VELMO_BUILD_DIR: buildDir, VELMO_DEVSTACK_LOG: log },
    stdio: ['ignore', 'pipe', 'pipe'],
  }).trim();
}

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

async function element(css) {
  const found = await waitFor(
    () =>
      host
        .command('POST', '/element', { using: 'css selector', value: css })
        .then((value) => (typeof value === 'object' && value !== null ? value : null))
        .catch(() => null),
    css,
  );
  return found[ELEMENT];
}

async function type(css, text) {
  const id = await element(css);
  await host.command('POST', `/element/${id}/value`, { text });
}

async function click(css) {
  const id = await element(css);
  await host.command('POST', `/element/${id}/click`, {});
}

/** Regaining focus validates the session (unless a validation is running: then try again). */
const revalidate = () => host.execute('window.dispatchEvent(new Event("focus")); return true');
const heading = () => host.execute('return document.querySelector("h1")?.textContent ?? null');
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

test(
  'sign in with the code from the stack log, refresh, restart, then revocation',
  { skip },
  async () => {
    await waitFor(async () => (await heading()) === '经销商登录', 'the sign-in page');

    await type('input[type="tel"]', mobile);
    await click('button[aria-label="获取短信验证码"]');
    const code = await waitFor(() => {
      try {
        return runDevstack('sms-code', mobile, log);
      } catch {
        return null;
      }
    }, 'the SMS code in the stack log');
    await type('#login-code', code);
    await click('button[type="submit"]');
    await waitFor(async () => (await heading()) === '个人中心', 'the profile page');
    assert.equal(
      await host.execute('return document.querySelector(".profile-dealer").textContent'),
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

    // A restart keeps the user signed in.
    await host.stop();
    host = await startHost(display.display, { home });
    await waitFor(async () => (await heading()) === '个人中心', 'the profile page after a restart');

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
