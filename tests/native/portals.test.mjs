// Portal windows of the design service on the real host against the local service stack: one
// web data store per account, the branded sign-in page, the editor's loading cover, sign-out
// during an open. WebDriver drives only the main window's web context, so the portal windows are
// checked through the stack's log, the stores' cookie files, window titles and screenshots.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  buildDir,
  delay,
  listWindows,
  screenshot,
  startDisplay,
  startHost,
  waitFor,
} from './harness.mjs';

const repositoryRoot = new URL('../..', import.meta.url).pathname;
const stackScript = join(repositoryRoot, 'scripts/devstack.sh');
const API = 'http://127.0.0.1:4096';
const APP = `${API}/app/v1/velmo/`;
const CONTROL = `${API}/__devstack/v1/`;
const API_ORIGIN = 'https://api.velmo.test';
const logFile = join(buildDir, 'devstack/portals-devstack.log');

let display;
let host;
let stackPid;

function stack(...args) {
  const result = spawnSync(stackScript, args, {
    env: { ...process.env, VELMO_BUILD_DIR: buildDir, VELMO_DEVSTACK_LOG: logFile },
    encoding: 'utf8',
  });
  if (result.status !== 0) throw new Error(`devstack ${args[0]}: ${result.stderr}`);
  return result.stdout.trim();
}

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
async function account(mobile) {
  await post(`${APP}auth/sms-code`, { mobile });
  const code = stack('sms-code', mobile);
  const login = await post(`${APP}auth/login`, { mobile, code });
  assert.equal(login.status, 200, JSON.stringify(login.body));
  const token = login.body.accessToken;
  const user = login.body.user;
  const issued = await post(`${APP}integrations/oru/credentials`, {}, token);
  assert.equal(issued.status, 200, JSON.stringify(issued.body));
  return {
    scope: {
      tenantId: user.tenantId,
      dealerId: user.dealerId,
      userId: user.userId,
      credentialVersion: issued.body.credentialVersion,
      apiOrigin: API_ORIGIN,
    },
    credentials: issued.body.credentials,
  };
}

const CALLS = `
  const done = arguments[arguments.length - 1];
  const calls = arguments[0];
  const nonce = crypto.randomUUID();
  const receive = (event) => {
    const data = event.data;
    if (event.source !== window || !data || data.type !== 'velmo-bridge-port') return;
    if (data.nonce !== nonce) return;
    window.removeEventListener('message', receive);
    const port = event.ports[0];
    const answers = new Map();
    port.onmessage = (message) => {
      answers.set(message.data.id, message.data);
      if (answers.size === calls.length) done(calls.map((_, id) => answers.get(id)));
    };
    calls.forEach(([command, args], id) => port.postMessage({ id, command, args }));
  };
  window.addEventListener('message', receive);
  window.postMessage({ type: 'velmo-bridge-connect', nonce }, location.origin);
`;
const invokeAll = (calls) => host.executeAsync(CALLS, [calls]);
async function invoke(command, args = {}) {
  const [answer] = await invokeAll([[command, args]]);
  assert.equal(answer.error, undefined, `${command}: ${answer.error}`);
  return answer.value;
}

const logText = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : '');
const count = (pattern) => (logText().match(pattern) ?? []).length;
const SIGN_IN = /passport\.oru-design\.test POST \/api\/login 200/g;
const EDITOR_SHOWN = /editor\.oru-design\.test GET \/editor\/design 200/g;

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

function storeFolders() {
  const root = join(host.home, '.local/share/cn.velmo.showroom.desktop/oru');
  return existsSync(root) ? readdirSync(root) : [];
}

function cookiesOf(folder) {
  const file = join(
    host.home,
    '.local/share/cn.velmo.showroom.desktop/oru',
    folder,
    'cookies.sqlite',
  );
  return existsSync(file) ? readFileSync(file, 'latin1') : '';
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
  }
});

test('each account keeps its own design-service session and gets it back', async () => {
  const a = await account('13800000001');
  const b = await account('13800000002');
  assert.notDeepEqual(a.scope, b.scope);

  await invoke('open_ai_portal', { portal: 'oru-design', ...a });
  await waitFor(() => count(EDITOR_SHOWN) >= 1, 'A signed in and in the editor', 60_000);
  assert.equal(count(SIGN_IN), 1);
  await waitFor(() => portalWindow('奥设计'), 'the 奥设计 window', 30_000);
  await delay(2500);
  await screenshot(display.display, 'portal-editor-account-a');

  await invoke('open_ai_portal', { portal: 'oru-design', ...b });
  await waitFor(() => count(EDITOR_SHOWN) >= 2, 'B in the editor', 60_000);
  // B's new store had no session: the editor sent it to sign in with its own account.
  assert.equal(count(SIGN_IN), 2);
  assert.equal(storeFolders().length, 2);

  await invoke('open_ai_portal', { portal: 'oru-design', ...a });
  await waitFor(() => count(EDITOR_SHOWN) >= 3, 'A in the editor again', 60_000);
  // A's store still held A's cookie: no sign-in this time.
  assert.equal(count(SIGN_IN), 2);
  const withSession = storeFolders().filter((folder) => cookiesOf(folder).includes('oru_session'));
  assert.equal(withSession.length, 2);

  assert.equal(
    await invoke('focus_existing_oru_portal', {
      sessionScope: { ...a.scope, credentialVersion: 0 },
    }),
    true,
  );
  assert.equal(await invoke('focus_existing_oru_portal', { sessionScope: b.scope }), false);
  await waitFor(
    async () => !(await portalWindow('奥设计')),
    'the other account window gone',
    10_000,
  );
});

test('the branded sign-in page, desktop and mobile, and the editor cover', async () => {
  await post(`${CONTROL}design/pages`, { signIn: 'slow-submit', editor: 'unsettled' });
  const a = await account('13800000004').catch(() => null);
  assert.equal(a, null, 'dealer 2002 has no design account until the control gives it one');
  const given = await post(`${CONTROL}design/account`, { dealerId: 2002 });
  assert.equal(given.status, 200);
  const c = await account('13800000004');

  const signIns = count(SIGN_IN);
  await invoke('open_ai_portal', { portal: 'oru-design', ...c });
  await waitFor(() => portalWindow('奥设计 · VELMO'), 'the branded sign-in page', 30_000);
  await delay(400);
  await screenshot(display.display, 'portal-sign-in-desktop');
  await waitFor(
    () => count(SIGN_IN) > signIns,
    'automatic sign-in past the disabled button',
    30_000,
  );
  await waitFor(() => portalWindow('奥设计 · 正在加载'), 'the editor cover', 30_000);
  await delay(1500);
  await screenshot(display.display, 'portal-workspace-overlay');
  // The editor never settles: the cover goes after at most 20 seconds.
  await waitFor(() => portalWindow('奥设计'), 'the editor revealed', 25_000);
  await invoke('close_oru_portal');
});

test('a never-found sign-in form offers the service page itself', async () => {
  await post(`${CONTROL}design/pages`, { signIn: 'no-form', editor: '' });
  await invoke('open_ai_portal', { portal: 'oru-design' });
  const covered = await waitFor(() => portalWindow('奥设计 · VELMO'), 'the branded cover', 30_000);
  await delay(9000);
  await screenshot(display.display, 'portal-sign-in-long-wait');
  // From the keyboard: past "重新载入" to "显示原页面", which gives back the service's own page.
  await keys(covered.id, ['Tab', 'Tab', 'Return']);
  await waitFor(() => portalWindow('奥设计 - 账号登录'), "the service's own page", 10_000);
  await invoke('close_oru_portal');
});

test('the mobile sign-in page gets the one-column branded layout', async () => {
  await post(`${CONTROL}design/pages`, { signIn: 'mobile', editor: '' });
  await invoke('open_ai_portal', { portal: 'oru-design' });
  await waitFor(() => portalWindow('奥设计 · VELMO'), 'the branded mobile page', 30_000);
  await waitFor(
    () => count(/passport\.oru-design\.test GET \/m\/login 200/g) > 0,
    'the mobile page',
  );
  await delay(600);
  await screenshot(display.display, 'portal-sign-in-mobile');
  await invoke('close_oru_portal');
});

test('a sign-in page inside a frame is left alone', async () => {
  await post(`${CONTROL}design/pages`, { signIn: 'framed', editor: '' });
  await invoke('open_ai_portal', { portal: 'oru-design' });
  await waitFor(
    () => portalWindow('奥设计 - 嵌入登录'),
    'the framing page with its own title',
    30_000,
  );
  await delay(1500);
  // Neither the top page (not a sign-in route) nor the framed sign-in page was branded.
  assert.equal(await portalWindow('奥设计 · VELMO'), undefined);
  await screenshot(display.display, 'portal-framed-sign-in');
  await invoke('close_oru_portal');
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
  await delay(1500);
  const windows = await listWindows(display.display);
  assert.equal(
    windows.filter((w) => /奥设计|梦享家/.test(w.title)).length,
    0,
    JSON.stringify(windows),
  );
  // The open either finished before the sign-out (and was closed by it) or was refused.
  assert.ok(answers[0].error === undefined || answers[0].error === '已退出登录，设计窗口未打开');
});
