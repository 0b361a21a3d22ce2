import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { delay, listWindows, screenshot, startDisplay, startHost, waitFor } from './harness.mjs';

const failOpen = 'frontend did not complete startup within 10 seconds';
let display;
let host;

before(async () => {
  display = await startDisplay();
  host = await startHost(display.display);
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await display?.stop();
  }
});

async function mainWindowShown() {
  const windows = await listWindows(display.display);
  return windows.length === 1 && windows[0].width === display.width ? windows[0] : null;
}

test('the interface reports readiness: the main window shows maximized and the splash closes', async () => {
  await waitFor(mainWindowShown, 'the main window', 20_000, 100);
  const [marker, label] = await host.execute(
    'return [typeof window.__VELMO_DESKTOP_BRIDGE__, window.__VELMO_DESKTOP_BRIDGE__.label]',
  );
  assert.deepEqual([marker, label], ['object', 'main']);
  await screenshot(display.display, 'main-revealed');
});

test('the fail-open finds the window revealed and writes nothing', async () => {
  const waitUntil = host.startedAt + 11_500;
  await delay(Math.max(0, waitUntil - Date.now()));
  assert.equal(host.stderr().includes(failOpen), false, host.stderr());
  assert.ok(await mainWindowShown());
});

test('a reload after the reveal signals again and nothing moves', async () => {
  await host.execute('location.reload()');
  await waitFor(
    () => host.execute('return document.getElementById("root").textContent').catch(() => ''),
    'the reloaded interface',
  );
  const result = await host.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__VELMO_DESKTOP_BRIDGE__.connect().then((port) => {
      port.onmessage = (event) => done(event.data);
      port.postMessage({ id: 1, command: 'complete_startup', args: {} });
    });
  `);
  assert.deepEqual(result, { id: 1, value: null });
  assert.ok(await mainWindowShown());
  assert.equal(host.stderr().trim(), '');
});
