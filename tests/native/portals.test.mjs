// Portal windows of the design service on the real host against the local service stack: one
// web data store per account, the branded sign-in page, the editor's loading cover, sign-out
// during an open. WebDriver drives only the main window's web context, so the portal windows are
// checked through the stack's log (its design-service pages report their title and branding
// state there), the stores' cookie files, the X windows and screenshots.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';

import {
  callCommands,
  buildDir,
  delay,
  listWindows,
  screenshot,
  startDisplay,
  startHost,
  waitFor,
  runDevstack,
} from './harness.mjs';

const API = 'http://127.0.0.1:4096';
const APP = `${API}/app/v1/velmo/`;
const CONTROL = `${API}/__devstack/v1/`;
const API_ORIGIN = 'https://api.velmo.test';
const work = mkdtempSync(join(tmpdir(), 'velmo-portals-'));
const logFile = join(work, 'devstack.log');

let display;
let host;
let stackPid;

const stack = (...args) => runDevstack(logFile, ...args);

async function post(url, body, token) {
  const response = await fetch(url, {
    method: 'POST',
    headers: {
      'content-type': 'application/json',
      ...(token ? { authorization: `Bearer ${token}` } : {}),
    },
    body: JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

/** Signs a demo account in and fetches its design account: {scope, credentials}. */
/** Signs a demo account in once (the stack limits how often a code is sent): token and user. */
const signedIn = new Map();
async function signIn(mobile) {
  if (!signedIn.has(mobile)) {
    await post(`${APP}auth/sms-code`, { mobile });
    const code = stack('sms-code', mobile);
    const login = await post(`${APP}auth/login`, { mobile, code });
    assert.equal(login.status, 200, JSON.stringify(login.body));
    signedIn.set(mobile, { token: login.body.accessToken, user: login.body.user });
  }
  return signedIn.get(mobile);
}

/** The design account of a signed-in user: {status, sessionScope, credentials}. */
async function designAccount({ token, user }) {
  const issued = await post(`${APP}integrations/oru/credentials`, {}, token);
  return {
    status: issued.status,
    sessionScope: {
      tenantId: user.tenantId,
      dealerId: user.dealerId,
      userId: user.userId,
      credentialVersion: issued.body.credentialVersion,
      apiOrigin: API_ORIGIN,
    },
    credentials: issued.body.credentials,
  };
}

async function account(mobile) {
  const found = await designAccount(await signIn(mobile));
  assert.equal(found.status, 200);
  return { sessionScope: found.sessionScope, credentials: found.credentials };
}

const invokeAll = (calls) => callCommands(host, calls);
async function invoke(command, args = {}) {
  const [answer] = await invokeAll([[command, args]]);
  assert.equal(answer.error, undefined, `${command}: ${answer.error}`);
  return answer.value;
}

const logText = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : '');
const count = (pattern) => (logText().match(pattern) ?? []).length;
const SIGN_IN = /passport\.oru-design\.test POST \/api\/login 200/g;
const SIGN_IN_PAGE = /passport\.oru-design\.test GET \/login /g;
const EDITOR_SHOWN = /editor\.oru-design\.test GET \/editor\/design 200/g;

/**
 * What the design-service pages reported since `mark` (a log length), as
 * {host, frame, title, login, layout, workspace}.
 */
function pageStates(mark) {
  return [
    ...logText()
      .slice(mark)
      .matchAll(/design page (\S+) (top|inner): (.*)/g),
  ].map(([, pageHost, frame, state]) => {
    const [title, login, layout, workspace] = state.split('|');
    return { host: pageHost, frame, title, login, layout, workspace };
  });
}
const sawPage = (mark, wanted) =>
  pageStates(mark).some((state) =>
    Object.entries(wanted).every(([key, value]) => state[key] === value),
  );
const waitForPage = (mark, wanted, what, timeout = 30_000) =>
  waitFor(() => sawPage(mark, wanted), what, timeout);

/** Types keys into a window through the X server, as a user would. */
async function keys(windowId, names) {
  const env = { ...process.env, DISPLAY: display.display };
  spawnSync('xdotool', ['windowactivate', '--sync', windowId], { env });
  const typed = spawnSync('xdotool', ['key', '--delay', '120', ...names], { env });
  assert.equal(typed.status, 0, String(typed.stderr));
}

async function portalWindow(title) {
  return (await listWindows(display.display))?.find((window) => window.title === title);
}

const storesRoot = () => join(host.home, '.local/share/cn.velmo.showroom.desktop/oru');
const storeFolders = () => (existsSync(storesRoot()) ? readdirSync(storesRoot()) : []);

/** The cookie database of a store, with its write-ahead log. */
function cookiesOf(folder) {
  const file = join(storesRoot(), folder, 'cookies.sqlite');
  return [file, `${file}-wal`]
    .filter((path) => existsSync(path))
    .map((path) => readFileSync(path, 'latin1'))
    .join('');
}

before(async () => {
  stackPid = stack('start', join(buildDir, 'devstack/data'));
  await post(`${CONTROL}reset`, {});
  display = await startDisplay();
  host = await startHost(display.display);
  await waitFor(
    () => host.execute('return !!window.__VELMO_DESKTOP_BRIDGE__'),
    'the main page',
    30_000,
  );
});

after(async () => {
  try {
    await host?.stop();
    await display?.stop();
  } finally {
    if (stackPid) stack('stop', stackPid);
    rmSync(work, { recursive: true, force: true });
  }
});

// A scenario that failed half-way must not leave its window for the next one to focus.
afterEach(() => callCommands(host, [['close_authenticated_ai_portals', {}]]));

test('each account keeps its own design-service session and gets it back', async () => {
  const a = await account('13800000001');
  const b = await account('13800000002');
  assert.notDeepEqual(a.sessionScope, b.sessionScope);

  await invoke('open_ai_portal', { portal: 'oru-design', ...a });
  await waitFor(() => count(EDITOR_SHOWN) >= 1, 'A signed in and in the editor', 60_000);
  assert.equal(count(SIGN_IN), 1);
  assert.ok(await portalWindow('奥设计'));

  await invoke('open_ai_portal', { portal: 'oru-design', ...b });
  await waitFor(() => count(EDITOR_SHOWN) >= 2, 'B in the editor', 60_000);
  // B's new store had no session: the editor sent it to sign in with its own account.
  assert.equal(count(SIGN_IN), 2);
  assert.equal(storeFolders().length, 2);

  await invoke('open_ai_portal', { portal: 'oru-design', ...a });
  await waitFor(() => count(EDITOR_SHOWN) >= 3, 'A in the editor again', 60_000);
  // A's store still held A's cookie: no sign-in this time.
  assert.equal(count(SIGN_IN), 2);
  await waitFor(
    () => storeFolders().filter((folder) => cookiesOf(folder).includes('oru_session')).length === 2,
    'both stores keeping their session cookie on disk',
    15_000,
  );

  assert.equal(
    await invoke('focus_existing_oru_portal', {
      sessionScope: { ...a.sessionScope, credentialVersion: 0 },
    }),
    true,
  );
  assert.equal(await invoke('focus_existing_oru_portal', { sessionScope: b.sessionScope }), false);
  await waitFor(
    async () => !(await portalWindow('奥设计')),
    'the other account window gone',
    10_000,
  );
});

test('the branded sign-in page signs in once, then the editor cover', async () => {
  await post(`${CONTROL}design/pages`, { signIn: 'slow-submit', editor: 'unsettled' });
  const dealer2002 = await signIn('13800000004');
  const before = await designAccount(dealer2002);
  assert.equal(before.status, 404, 'dealer 2002 has no design account until the control gives it');
  const given = await post(`${CONTROL}design/account`, { dealerId: 2002 });
  assert.equal(given.status, 200);
  const c = await designAccount(dealer2002);
  assert.equal(c.status, 200);

  const mark = logText().length;
  const signIns = count(SIGN_IN);
  await invoke('open_ai_portal', {
    portal: 'oru-design',
    sessionScope: c.sessionScope,
    credentials: c.credentials,
  });
  await waitForPage(
    mark,
    { title: '奥设计 · VELMO', login: 'active', layout: 'desktop' },
    'the branded desktop sign-in form',
  );
  await waitFor(
    () => count(SIGN_IN) === signIns + 1,
    'automatic sign-in past the disabled button',
    30_000,
  );
  await waitForPage(
    mark,
    { host: 'editor.oru-design.test', title: '奥设计 · 正在加载', workspace: 'loading' },
    'the editor cover',
  );
  await delay(1200);
  await screenshot(display.display, 'portal-workspace-overlay');
  // The editor never settles: the cover goes after at most 20 seconds.
  await waitForPage(
    mark,
    { host: 'editor.oru-design.test', title: '奥设计', workspace: '' },
    'the editor revealed',
    25_000,
  );
  await invoke('close_oru_portal');
});

test('after a refused automatic sign-in a reload does not try again', async () => {
  // The service's page reloads itself once after a refused sign-in.
  await post(`${CONTROL}design/pages`, { signIn: 'reload-on-error', editor: '' });
  const dealer2002 = await signIn('13800000004');
  // A credential version no window has used yet (a fresh store), whose password then changes
  // at the service after the client fetched it.
  assert.equal((await post(`${CONTROL}design/account`, { dealerId: 2002 })).status, 200);
  const stale = await designAccount(dealer2002);
  const changed = await post(`${CONTROL}design/account`, {
    dealerId: 2002,
    password: 'changed-at-the-service',
  });
  assert.equal(changed.status, 200);
  const ATTEMPT = /passport\.oru-design\.test POST \/api\/login (\d+)/g;
  const attempts = (mark) => [...logText().slice(mark).matchAll(ATTEMPT)].map((m) => m[1]);

  const mark = logText().length;
  await invoke('open_ai_portal', {
    portal: 'oru-design',
    sessionScope: stale.sessionScope,
    credentials: stale.credentials,
  });
  await waitFor(() => attempts(mark).length === 1, 'one automatic attempt', 30_000);
  assert.deepEqual(attempts(mark), ['401']);
  // The page is fetched again, and the reloaded document is branded again. Its short "pending"
  // state may pass before its first report, so the reload is told by the second page request.
  await waitFor(() => {
    const loads = [...logText().slice(mark).matchAll(SIGN_IN_PAGE)];
    return (
      loads.length >= 2 &&
      pageStates(mark + loads[1].index).some((state) => state.login === 'active')
    );
  }, 'the reloaded sign-in page');
  await delay(1500);
  assert.deepEqual(attempts(mark), ['401'], 'no second attempt in the same window');
  await screenshot(display.display, 'portal-sign-in-desktop');
});

test('a never-found sign-in form offers the service page itself', async () => {
  await post(`${CONTROL}design/pages`, { signIn: 'no-form', editor: '' });
  const mark = logText().length;
  await invoke('open_ai_portal', { portal: 'oru-design' });
  await waitForPage(mark, { title: '奥设计 · VELMO', login: 'pending' }, 'the branded cover');
  await delay(8500);
  await screenshot(display.display, 'portal-sign-in-long-wait');
  // From the keyboard: past "重新载入" to "显示原页面", which gives back the service's own page.
  const cover = await portalWindow('奥设计');
  assert.ok(cover, 'the 奥设计 window');
  const shown = logText().length;
  await keys(cover.id, ['Tab', 'Tab', 'Return']);
  await waitForPage(shown, { title: '奥设计 - 账号登录', login: '' }, "the service's own page");
  await invoke('close_oru_portal');
});

test('the mobile sign-in page gets the one-column branded layout', async () => {
  await post(`${CONTROL}design/pages`, { signIn: 'mobile', editor: '' });
  const mark = logText().length;
  await invoke('open_ai_portal', { portal: 'oru-design' });
  await waitForPage(
    mark,
    { title: '奥设计 · VELMO', login: 'active', layout: 'mobile' },
    'the branded mobile form',
  );
  await delay(400);
  await screenshot(display.display, 'portal-sign-in-mobile');
  await invoke('close_oru_portal');
});

test('a sign-in page inside a frame is left alone', async () => {
  await post(`${CONTROL}design/pages`, { signIn: 'framed', editor: '' });
  const mark = logText().length;
  await invoke('open_ai_portal', { portal: 'oru-design' });
  await waitForPage(
    mark,
    { frame: 'inner', title: '奥设计 - 账号登录' },
    'the framed sign-in page',
  );
  await waitForPage(mark, { frame: 'top', title: '奥设计 - 嵌入登录' }, 'the framing page');
  await delay(1500);
  // Neither the framing page (not a sign-in route) nor the framed sign-in page was branded.
  assert.deepEqual(
    pageStates(mark).filter((state) => state.login !== '' || state.title === '奥设计 · VELMO'),
    [],
  );
});

test('sign-out during an open closes every portal window without freezing', async () => {
  await post(`${CONTROL}design/pages`, { signIn: '', editor: '' });
  const a = await account('13800000001');
  await invoke('open_ai_portal', { portal: 'dreamer' });
  const answers = await invokeAll([
    ['open_ai_portal', { portal: 'oru-design', ...a }],
    ['close_authenticated_ai_portals', {}],
  ]);
  assert.equal(answers[1].error, undefined);
  // The interface still answers at once.
  assert.equal(await host.execute('return 1 + 1'), 2);
  const portalWindows = async () =>
    (await listWindows(display.display)).filter((w) => /奥设计|梦享家/.test(w.title));
  await waitFor(
    async () => (await portalWindows()).length === 0,
    'every portal window closed',
    10_000,
  );
  // And none comes back from the open that was under way.
  await delay(1500);
  assert.deepEqual(await portalWindows(), []);
  // The open either finished before the sign-out (and was closed by it) or was refused.
  assert.ok(answers[0].error === undefined || answers[0].error === '已退出登录，设计窗口未打开');
});
