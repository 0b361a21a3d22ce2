// The refresh-token commands in the real host against the private Secret Service that
// scripts/test.sh starts around the native tests (scripts/with-secret-service.sh).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';

import { startDisplay, startHost, waitFor } from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';
const token = 'velmo-refresh-Ab3dE6gH9jK2mN5pQ8sT1vW4';

let display;
let host;
let mainHandle;

before(async () => {
  if (skip) return;
  display = await startDisplay();
  host = await startHost(display.display);
  mainHandle = await host.command('GET', '/window');
  // Earlier test files sign in through the same private store; start from an empty one.
  await invoke('secure_refresh_token_delete');
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await display?.stop();
  }
});

// Calls a command through the main window's bridge.
function invoke(command, args = {}) {
  return host.executeAsync(
    `const [command, args, done] = arguments;
     window.__VELMO_DESKTOP_BRIDGE__.connect().then((port) => {
       const id = Math.random();
       port.addEventListener('message', (event) => { if (event.data.id === id) done(event.data); });
       port.start();
       port.postMessage({ id, command, args });
     });`,
    [command, args],
  );
}

function storedItems() {
  const output = execFileSync(
    'secret-tool',
    ['search', '--all', 'service', 'cn.velmo.showroom.desktop', 'account', 'app-refresh-token-v1'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] },
  );
  return output.split('\n').filter((line) => line.startsWith('secret = '));
}

async function answer(command, args) {
  const { value, error } = await invoke(command, args);
  return error === undefined ? { value } : { error };
}

test('the main window stores, reads and deletes the refresh token', { skip }, async () => {
  assert.deepEqual(await answer('secure_refresh_token_get'), { value: null });
  assert.deepEqual(await answer('secure_refresh_token_set', { token: `  ${token}\n` }), {
    value: null,
  });
  assert.deepEqual(await answer('secure_refresh_token_get'), { value: token });
  assert.deepEqual(storedItems(), [`secret = ${token}`]);
  assert.deepEqual(await answer('secure_refresh_token_set', { token: 'x'.repeat(31) }), {
    error: '刷新凭据格式无效',
  });
  assert.deepEqual(await answer('secure_refresh_token_get'), { value: token });
});

test('a second top-level window is refused and the store is not touched', { skip }, async () => {
  await answer('plugin:webview|create_webview_window', {
    label: 'probe-window',
    url: 'https://www.velmo.test/',
  });
  const handles = await waitFor(async () => {
    const all = await host.windowHandles();
    return all.length === 2 ? all : null;
  }, 'the second window');
  await host.switchToWindow(handles.find((handle) => handle !== mainHandle));
  let results;
  try {
    results = await host.executeAsync(
      `const done = arguments[arguments.length - 1];
       const attempt = (command, body) =>
         fetch('ipc://localhost/' + command, {
           method: 'POST',
           headers: { 'content-type': 'application/json', 'x-velmo-bridge-key': 'AAAAAAAAAAAAAAAAAAAA' },
           body: JSON.stringify(body),
         }).then((r) => r.status, (e) => 'failed: ' + e);
       Promise.all([
         attempt('secure_refresh_token_get', {}),
         attempt('secure_refresh_token_set', { token: 'z'.repeat(40) }),
         attempt('secure_refresh_token_delete', {}),
       ]).then(done);`,
    );
  } finally {
    await host.command('DELETE', '/window').catch(() => undefined);
    await host.switchToWindow(mainHandle);
  }
  for (const result of results) {
    assert.ok(result === 403 || String(result).startsWith('failed: '), String(result));
  }
  assert.deepEqual(storedItems(), [`secret = ${token}`]);
  assert.deepEqual(await answer('secure_refresh_token_delete'), { value: null });
  assert.deepEqual(await answer('secure_refresh_token_get'), { value: null });
  assert.deepEqual(storedItems(), []);
});

test(
  'a stalled store fails the read with its access message and holds up no other command',
  {
    skip: skip || (process.env.VELMO_PRIVATE_KEYRING_PID ? false : 'needs the keyring daemon id'),
  },
  async () => {
    const keyring = Number(process.env.VELMO_PRIVATE_KEYRING_PID);
    process.kill(keyring, 'SIGSTOP');
    let answers;
    try {
      // Both calls leave at once; answers are noted in the order they arrive.
      answers = await host.executeAsync(
        `const done = arguments[arguments.length - 1];
       window.__VELMO_DESKTOP_BRIDGE__.connect().then((port) => {
         const arrived = [];
         port.addEventListener('message', (event) => {
           if (event.data.id !== 'get' && event.data.id !== 'version') return;
           arrived.push(event.data);
           if (arrived.length === 2) done(arrived);
         });
         port.start();
         port.postMessage({ id: 'get', command: 'secure_refresh_token_get', args: {} });
         port.postMessage({ id: 'version', command: 'plugin:app|version', args: {} });
       });`,
      );
    } finally {
      process.kill(keyring, 'SIGCONT');
    }
    assert.equal(answers[0].id, 'version', 'the small command answered first');
    assert.match(answers[0].value, /^\d+\.\d+\.\d+$/);
    assert.equal(answers[1].id, 'get');
    assert.equal(answers[1].value, undefined);
    assert.match(answers[1].error, /^无法访问系统安全凭据存储：/);
    // Once the daemon runs again the store answers as before.
    await waitFor(
      async () => (await answer('secure_refresh_token_get')).value === null,
      'the store to answer again',
    );
  },
);
