// The main window keeps the interface (navigation policy), reports its state to its page, and
// opens application windows with the options and events the web portal page uses.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { listWindows, startDisplay, startHost, waitFor, enterSandboxedFrame } from './harness.mjs';

const opened = (url) => `velmo-automation: open ${url}\n`;
const refused = (url) => `refused to navigate the main window to ${url}\n`;

let display;
let host;
let mainHandle;

before(async () => {
  display = await startDisplay();
  host = await startHost(display.display);
  mainHandle = await host.command('GET', '/window');
  await waitFor(async () => (await host.windowHandles()).length === 1, 'the splash to close');
  await waitFor(
    () => host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__ === "object"'),
    'the bridge marker',
  );
  // Host events of the page's port, kept for the tests to read.
  await host.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__hostEvents = [];
    window.__VELMO_DESKTOP_BRIDGE__.connect().then((port) => {
      port.addEventListener('message', (event) => {
        if (event.data && event.data.event) window.__hostEvents.push(event.data);
      });
      port.start();
      done();
    });`);
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await display?.stop();
  }
});

async function invoke(command, args = {}) {
  return host.executeAsync(
    `const [command, args, done] = arguments;
     window.__VELMO_DESKTOP_BRIDGE__.connect().then((port) => {
       const id = crypto.randomUUID();
       const receive = (event) => {
         if (event.data.id !== id) return;
         port.removeEventListener('message', receive);
         done(event.data.error === undefined ? { value: event.data.value } : { error: event.data.error });
       };
       port.addEventListener('message', receive);
       port.start();
       port.postMessage({ id, command, args });
     });`,
    [command, args],
  );
}

const events = (name) =>
  host.execute('return window.__hostEvents.filter((e) => e.event === arguments[0])', [name]);

async function stillOnTheInterface() {
  assert.match(await host.url(), /^velmo:\/\/localhost\//);
  assert.equal(await host.execute('return typeof window.__hostEvents'), 'object');
}

test('set_fullscreen answers once the window is full screen, and the page hears of it', async () => {
  assert.deepEqual(await invoke('plugin:window|set_fullscreen', { value: true }), { value: null });
  assert.deepEqual(await invoke('plugin:window|is_fullscreen'), { value: true });
  const entered = await waitFor(async () => {
    const heard = await events('velmo://window/full-screen-changed');
    return heard.find((e) => e.payload.fullScreen === true);
  }, 'the full-screen event');
  assert.deepEqual(entered, {
    event: 'velmo://window/full-screen-changed',
    payload: { fullScreen: true },
  });
  await waitFor(async () => {
    const heard = await events('velmo://window/resized');
    const last = heard.at(-1)?.payload;
    return last && last.width === display.width && last.height === display.height;
  }, 'a resized event with the whole screen');

  assert.deepEqual(await invoke('plugin:window|set_fullscreen', { value: false }), {
    value: null,
  });
  assert.deepEqual(await invoke('plugin:window|is_fullscreen'), { value: false });
  await waitFor(async () => {
    const heard = await events('velmo://window/full-screen-changed');
    return heard.at(-1)?.payload.fullScreen === false;
  }, 'the event of leaving full screen');
});

test('a link off the interface opens in the browser and the main window stays', async () => {
  const url = 'https://www.velmo.test/nav/link';
  await host.execute(
    `const anchor = document.createElement('a');
     anchor.href = arguments[0];
     document.body.append(anchor);
     anchor.click();
     anchor.remove();`,
    [url],
  );
  await waitFor(() => host.stderr().includes(opened(url)), 'the link opened in the browser');
  assert.ok(host.stderr().includes(refused(url)));
  await stillOnTheInterface();
});

test('a script moving the page off the interface is refused; an unknown site is not opened', async () => {
  const url = 'https://evil.test/script';
  await host.execute('setTimeout(() => { location.href = arguments[0]; }, 0);', [url]);
  await waitFor(() => host.stderr().includes(refused(url)), 'the refusal');
  assert.equal(host.stderr().includes(opened(url)), false);
  await stillOnTheInterface();
});

test('a framed page setting top.location does not take the main window', async () => {
  const url = 'https://www.velmo.test/nav/framed';
  await enterSandboxedFrame(host, 'breakout-frame', 'allow-scripts allow-top-navigation');
  try {
    await host.execute('setTimeout(() => { top.location = arguments[0]; }, 0);', [url]);
  } finally {
    await host.command('POST', '/frame', { id: null });
  }
  await waitFor(() => host.stderr().includes(refused(url)), 'the refusal');
  await stillOnTheInterface();
});

test('application windows take their options and report creation and failure as events', async () => {
  const label = 'portal-options';
  assert.deepEqual(
    await invoke('plugin:webview|create_webview_window', {
      label,
      url: 'https://www.velmo.test/portal',
      title: '维尔墨品牌官网',
      width: 1024,
      height: 700,
      center: true,
      maximized: true,
      resizable: true,
      decorations: false,
      focus: true,
    }),
    { value: label },
  );
  await waitFor(async () => (await events('velmo://webview/created')).length === 1, 'created');
  assert.deepEqual(await events('velmo://webview/created'), [
    { event: 'velmo://webview/created', payload: { label } },
  ]);
  // Maximized without decorations: the window covers the whole screen.
  const portal = await waitFor(async () => {
    const windows = await listWindows(display.display);
    return windows.find((w) => w.title === '维尔墨品牌官网' && w.width === display.width);
  }, 'the maximized portal window');
  assert.equal(portal.height, display.height);

  for (const [args, error] of [
    [{ label, url: 'https://www.velmo.test/again' }, `a window labelled ${label} already exists`],
    [
      { label: 'splashscreen', url: 'https://www.velmo.test/' },
      'invalid window label: splashscreen',
    ],
    [
      { label: 'portal-http', url: 'http://www.velmo.test/' },
      'a web view window shows an https page',
    ],
  ]) {
    assert.deepEqual(await invoke('plugin:webview|create_webview_window', args), { error });
  }
  const failures = await events('velmo://webview/error');
  assert.deepEqual(
    failures.map((e) => e.payload),
    [
      { label, error: `a window labelled ${label} already exists` },
      { label: 'splashscreen', error: 'invalid window label: splashscreen' },
      { label: 'portal-http', error: 'a web view window shows an https page' },
    ],
  );

  const handles = await host.windowHandles();
  const other = handles.find((handle) => handle !== mainHandle);
  await host.switchToWindow(other);
  try {
    assert.equal(await host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__'), 'undefined');
  } finally {
    await host.command('DELETE', '/window').catch(() => undefined);
    await host.switchToWindow(mainHandle);
  }
});
