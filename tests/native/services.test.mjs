// Host services in the real host: window queries and operations, the URL opener and its
// link-click script, the dialog script, and the bridge's refusals of every caller that is not the
// main window's own page (a second window, a forged key, a cross-origin frame).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  callCommands,
  delay,
  listWindows,
  startDisplay,
  startHost,
  waitFor,
  enterSandboxedFrame,
} from './harness.mjs';

const failOpen = 'frontend did not complete startup within 10 seconds';
const opened = (url) => `velmo-automation: open ${url}\n`;

let display;
let host;
let mainHandle;

before(async () => {
  display = await startDisplay();
  host = await startHost(display.display);
  mainHandle = await host.command('GET', '/window'); // the main window's page
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await display?.stop();
  }
});

const invokeAll = (calls) => callCommands(host, calls);
const invoke = async (command, args = {}) => (await invokeAll([[command, args]]))[0];
const value = async (command, args = {}) => {
  const answer = await invoke(command, args);
  assert.equal(answer.error, undefined, `${command}: ${answer.error}`);
  return answer.value;
};

// Runs in any page: POSTs straight to the bridge scheme as a page without the bridge world would,
// and reports each answer's status and text, or the error that stopped the request.
const RAW_POSTS = `
  const done = arguments[arguments.length - 1];
  const [posts] = arguments;
  (async () => {
    const results = [];
    for (const { command, args, key } of posts) {
      try {
        const headers = { 'content-type': 'application/json' };
        if (key !== undefined) headers['x-velmo-bridge-key'] = key;
        const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
          method: 'POST',
          headers,
          body: JSON.stringify(args),
        });
        results.push({ status: response.status, text: await response.text() });
      } catch (error) {
        results.push({ failed: String(error) });
      }
    }
    done(results);
  })();
`;

const storePosts = (file, key) => [
  { command: 'plugin:store|load', args: { path: file }, key },
  { command: 'plugin:store|set', args: { path: file, key: 'probe', value: 1 }, key },
  { command: 'plugin:store|save', args: { path: file }, key },
];

const storeFile = (file) => join(host.home, '.local/share/cn.velmo.showroom.desktop', file);

/** No answer of a refused caller may be a success. */
function assertNoneRan(results) {
  for (const result of results) {
    assert.ok(result.failed !== undefined || result.status === 403, JSON.stringify(result));
  }
}

async function mainWindowShown() {
  const windows = await listWindows(display.display);
  return windows.length === 1 && windows[0].width === display.width ? windows[0] : null;
}

function xdotool(...args) {
  return new Promise((done, fail) => {
    const child = spawn('xdotool', args, { env: { ...process.env, DISPLAY: display.display } });
    child.on('exit', (code) => (code === 0 ? done() : fail(new Error(`xdotool ${args}: ${code}`))));
  });
}

test('two concurrent complete_startup calls both answer null and the main window shows once', async () => {
  await waitFor(mainWindowShown, 'the main window', 20_000);
  const answers = await invokeAll([
    ['complete_startup', {}],
    ['complete_startup', {}],
  ]);
  assert.deepEqual(answers, [
    { id: 0, value: null },
    { id: 1, value: null },
  ]);
  assert.ok(
    await waitFor(mainWindowShown, 'only the main window on screen', 5_000),
    'only the main window is on screen',
  );
});

test('window queries answer from the main window', async () => {
  assert.equal(await value('plugin:window|title'), 'VELMO 维尔墨');
  const flags = {};
  for (const name of [
    'is_maximized',
    'is_minimized',
    'is_fullscreen',
    'is_visible',
    'is_decorated',
    'is_resizable',
    'is_maximizable',
    'is_minimizable',
    'is_closable',
    'is_enabled',
    'is_always_on_top',
  ]) {
    flags[name] = await value(`plugin:window|${name}`);
  }
  assert.deepEqual(flags, {
    is_maximized: true,
    is_minimized: false,
    is_fullscreen: false,
    is_visible: true,
    is_decorated: true,
    is_resizable: true,
    is_maximizable: true,
    is_minimizable: true,
    is_closable: true,
    is_enabled: true,
    is_always_on_top: false,
  });
  assert.equal(typeof (await value('plugin:window|is_focused')), 'boolean');

  const [window] = await listWindows(display.display);
  assert.equal(await value('plugin:window|scale_factor'), 1);
  assert.deepEqual(await value('plugin:window|inner_size'), {
    width: window.width,
    height: window.height,
  });
  assert.deepEqual(await value('plugin:window|inner_position'), { x: window.x, y: window.y });
  const outer = await value('plugin:window|outer_size');
  assert.ok(outer.width >= window.width && outer.height >= window.height, JSON.stringify(outer));

  const screen = {
    name: null,
    position: { x: 0, y: 0 },
    size: { width: display.width, height: display.height },
    scaleFactor: 1,
  };
  const monitors = await value('plugin:window|available_monitors');
  assert.equal(monitors.length, 1);
  const { workArea, ...monitor } = monitors[0];
  assert.deepEqual({ ...monitor, name: null }, screen);
  assert.ok(workArea.size.width <= display.width && workArea.size.height <= display.height);
  assert.deepEqual(await value('plugin:window|current_monitor'), monitors[0]);

  await xdotool('mousemove', '321', '234');
  assert.deepEqual(await value('plugin:window|cursor_position'), { x: 321, y: 234 });
  assert.ok(['light', 'dark'].includes(await value('plugin:window|theme')));
});

test('the interface can estimate what its web view stores', async () => {
  const estimate = await host.executeAsync(`
    const done = arguments[arguments.length - 1];
    if (!navigator.storage || !navigator.storage.estimate) return done(null);
    navigator.storage.estimate().then(done, (error) => done(String(error)));
  `);
  assert.equal(typeof estimate?.quota, 'number', JSON.stringify(estimate));
  assert.equal(typeof estimate.usage, 'number');
});

test('window operations act on the calling window only and check their arguments', async () => {
  assert.deepEqual(await invoke('plugin:window|is_maximized', { label: 'splashscreen' }), {
    id: 0,
    error: 'window operations act on the calling window only',
  });
  assert.deepEqual(await invoke('plugin:window|set_fullscreen', {}), {
    id: 0,
    error:
      'invalid args `value` for command `plugin:window|set_fullscreen`: ' +
      'command plugin:window|set_fullscreen missing required key value',
  });
  assert.equal(await value('plugin:window|is_maximized', { label: 'main' }), true);
  assert.deepEqual(await invoke('plugin:window|start_dragging'), {
    id: 0,
    error: 'no primary button press to move the window with',
  });
});

test('the opener opens an allowed https URL in its canonical form and refuses the rest', async () => {
  assert.equal(
    await value('plugin:opener|open_url', {
      url: 'HTTPS://WWW.VELMO.TEST/story/../about?from=app',
    }),
    null,
  );
  await waitFor(
    () => host.stderr().includes(opened('https://www.velmo.test/about?from=app')),
    'the opened URL',
  );
  const refusals = [
    ['mailto:sales@velmo.test', "URL not allowed by the URL opener's allow-list: mailto:"],
    ['tel:+8657188888888', "URL not allowed by the URL opener's allow-list: tel:"],
    [
      'https://www.velmo.test@evil.test/',
      "URL not allowed by the URL opener's allow-list: https://evil.test/",
    ],
    [
      'http://www.velmo.test/',
      "URL not allowed by the URL opener's allow-list: http://www.velmo.test/",
    ],
    ['javascript:alert(1)', "URL not allowed by the URL opener's allow-list: javascript:"],
  ];
  for (const [url, error] of refusals) {
    assert.deepEqual(await invoke('plugin:opener|open_url', { url }), { id: 0, error }, url);
  }
  assert.deepEqual(
    await invoke('plugin:opener|open_url', { url: 'https://www.velmo.test/', with: 'firefox' }),
    { id: 0, error: 'opening with a chosen program is not allowed' },
  );
  assert.deepEqual(await invoke('plugin:opener|reveal_item_in_dir', { path: '/tmp' }), {
    id: 0,
    error: 'Command plugin:opener|reveal_item_in_dir not allowed by ACL',
  });
  assert.doesNotMatch(
    host.stderr(),
    /velmo-automation: open (mailto|tel|https:\/\/evil|http:|javascript)/,
  );
});

test('link clicks: new-window clicks go to the opener, ordinary ones navigate', async () => {
  // [link, click, whether the navigation is cancelled, whether the address is opened]
  const cases = [
    [{ target: '_blank', path: 'blank' }, {}, true, true],
    [{ path: 'plain' }, {}, false, false],
    [{ path: 'ctrl' }, { ctrlKey: true }, true, true],
    [{ path: 'shift' }, { shiftKey: true }, true, true],
    [{ target: '_blank', path: 'meta' }, { metaKey: true }, false, false],
    [{ target: '_blank', path: 'alt' }, { altKey: true }, false, false],
    [{ target: '_blank', path: 'ctrl-alt' }, { ctrlKey: true, altKey: true }, false, false],
    [{ target: '_blank', path: 'middle' }, { button: 1 }, false, false],
    [{ target: '_blank', path: 'nested', nested: true }, {}, true, true],
    [{ target: '_blank', path: 'handled', handled: true }, {}, true, false],
    [{ target: '_blank', href: 'https://evil.test/off-list' }, {}, true, false],
    [{ target: '_blank', href: 'mailto:sales@velmo.test' }, {}, true, false],
    [{ target: '_blank', href: 'tel:+8657188888888' }, {}, true, false],
    [{ target: '_blank', href: 'ftp://www.velmo.test/file' }, {}, false, false],
    [{ target: '_self', path: 'self' }, {}, false, false],
  ];
  const links = cases.map(([link], index) => ({
    ...link,
    href: link.href ?? `https://www.velmo.test/links/${link.path}?case=${index}`,
  }));
  const cancelled = await host.execute(
    `
    const [links, clicks] = arguments;
    const results = [];
    // Runs after the page scripts' listener: notes its decision, then stops every navigation.
    const observe = (event) => {
      results.push(event.defaultPrevented);
      event.preventDefault();
    };
    window.addEventListener('click', observe);
    links.forEach((link, index) => {
      const anchor = document.createElement('a');
      anchor.href = link.href;
      if (link.target) anchor.target = link.target;
      anchor.textContent = 'link ' + index;
      let clicked = anchor;
      if (link.nested) {
        clicked = document.createElement('span');
        anchor.append(clicked);
      }
      if (link.handled) anchor.addEventListener('click', (event) => event.preventDefault());
      document.body.append(anchor);
      clicked.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ...clicks[index] }));
      anchor.remove();
    });
    window.removeEventListener('click', observe);
    return results;
  `,
    [links, cases.map(([, click]) => click)],
  );
  assert.deepEqual(
    cancelled,
    cases.map(([, , cancel]) => cancel),
  );
  // A last opened link marks the end: the script's calls leave in click order.
  const sentinel = 'https://www.velmo.test/links/last';
  await host.execute(
    `const anchor = document.createElement('a');
     anchor.href = arguments[0];
     anchor.target = '_blank';
     document.body.append(anchor);
     anchor.click();
     anchor.remove();`,
    [sentinel],
  );
  await waitFor(() => host.stderr().includes(opened(sentinel)), 'the last link opened');
  for (const [index, [, , , open]] of cases.entries()) {
    assert.equal(host.stderr().includes(opened(links[index].href)), open, links[index].href);
  }
});

test('alert and confirm are refused without blocking the page', async () => {
  const answers = await host.executeAsync(`
    const done = arguments[arguments.length - 1];
    done([alert('保存成功'), confirm('确定删除？'), typeof window.alert]);
  `);
  assert.deepEqual(answers, [null, false, 'function']);
  for (const operation of ['message', 'confirm', 'ask']) {
    assert.deepEqual(await invoke(`plugin:dialog|${operation}`, { message: 'x' }), {
      id: 0,
      error: `Command plugin:dialog|${operation} not allowed by ACL`,
    });
  }
  assert.deepEqual(await invoke('plugin:process|exit', { code: 0 }), {
    id: 0,
    error: 'Command plugin:process|exit not allowed by ACL',
  });
});

test('resources: closing a handle nobody holds is an error', async () => {
  assert.deepEqual(await invoke('plugin:resources|close', { rid: 4242 }), {
    id: 0,
    error: 'resource id 4242 is invalid',
  });
});

// Runs in the main window's page: binary bodies through the marker's `invoke` (the large ones go
// ahead as shared memory), then a call naming a staged body that was never sent.
const BINARY_BODIES = `
  const done = arguments[arguments.length - 1];
  const marker = window.__VELMO_DESKTOP_BRIDGE__;
  (async () => {
    const received = [];
    for (const size of [1024, 65536, (1 << 20) + 3]) {
      const body = new Uint8Array(size).fill(7).buffer;
      received.push(await marker.invoke('automation_receive', {}, body));
    }
    const lost = await new Promise((resolve) => {
      const id = 'lost-body';
      const answer = (event) => {
        if (event.detail?.id !== id) return;
        window.removeEventListener('velmo-bridge-answer', answer);
        resolve(event.detail.error ?? event.detail.value);
      };
      window.addEventListener('velmo-bridge-answer', answer);
      const detail = { id, command: 'automation_receive', argsText: '{}', staged: '00ff' };
      window.dispatchEvent(new CustomEvent('velmo-bridge-call', { detail }));
    });
    return { staging: typeof window.__velmoStageBody, received, lost };
  })().then(done, (error) => done({ error: String(error) }));
`;

test('binary bodies reach the host whole, large ones staged, and a body that never came is an error', async () => {
  assert.deepEqual(await host.executeAsync(BINARY_BODIES), {
    staging: 'function',
    received: [1024, 65536, (1 << 20) + 3],
    lost: 'The body of automation_receive did not arrive',
  });
});

test('a call with a forged key or no key is refused and runs nothing', async () => {
  const results = await host.executeAsync(RAW_POSTS, [
    [
      ...storePosts('forged-key.json', 'AAAAAAAAAAAAAAAAAAAA'),
      ...storePosts('no-key.json', undefined),
    ],
  ]);
  assert.deepEqual(
    results.map((result) => result.status),
    [403, 403, 403, 403, 403, 403],
  );
  assert.equal(results[0].text, 'Command plugin:store|load not allowed by ACL');
  assert.equal(existsSync(storeFile('forged-key.json')), false);
  assert.equal(existsSync(storeFile('no-key.json')), false);

  // The same calls through the bridge world, one after the other, do run: the file appears.
  for (const { command, args } of storePosts('main-window.json')) {
    assert.equal(await value(command, args), null);
  }
  assert.equal(existsSync(storeFile('main-window.json')), true);
});

test('a cross-origin frame in the main window never reaches a command', async () => {
  await enterSandboxedFrame(host, 'outside-frame', 'allow-scripts');
  try {
    const attempts = await host.executeAsync(`
      const done = arguments[arguments.length - 1];
      const report = {};
      const attempt = (name, action) => {
        try {
          report[name] = 'reached: ' + String(action());
        } catch (error) {
          report[name] = 'refused: ' + error.name;
        }
      };
      attempt('top marker', () => typeof window.top.__VELMO_DESKTOP_BRIDGE__.connect);
      attempt('top document', () => window.top.document.title);
      attempt('top connect', () => window.top.__VELMO_DESKTOP_BRIDGE__.connect());
      report.origin = String(window.origin);
      // Pretend to be the page asking the bridge world for a port.
      let port = null;
      window.addEventListener('message', (event) => {
        if (event.ports && event.ports[0]) port = event.ports[0];
      });
      const nonce = 'frame-nonce';
      window.top.postMessage({ type: 'velmo-bridge-connect', nonce }, '*');
      window.parent.postMessage({ type: 'velmo-bridge-port', nonce }, '*');
      const post = (command, args, key) => {
        const headers = { 'content-type': 'application/json' };
        if (key) headers['x-velmo-bridge-key'] = key;
        return fetch('ipc://localhost/' + encodeURIComponent(command), {
          method: 'POST', headers, body: JSON.stringify(args),
        }).then((response) => 'status ' + response.status, (error) => 'failed: ' + error.name);
      };
      Promise.all([
        post('plugin:store|load', { path: 'frame.json' }),
        post('plugin:store|set', { path: 'frame.json', key: 'k', value: 1 }, 'AAAAAAAAAAAAAAAAAAAA'),
        post('plugin:store|save', { path: 'frame.json' }),
        new Promise((resolve) => setTimeout(resolve, 1500)),
      ]).then(([load, set, save]) => done({ ...report, load, set, save, port: port !== null }));
    `);
    assert.equal(attempts.origin, 'null');
    assert.equal(attempts['top marker'], 'refused: SecurityError');
    assert.equal(attempts['top document'], 'refused: SecurityError');
    assert.equal(attempts['top connect'], 'refused: SecurityError');
    assert.equal(attempts.port, false, 'the bridge world gave the frame no port');
    for (const name of ['load', 'set', 'save']) {
      assert.ok(/^(status 403|failed: )/.test(attempts[name]), `${name}: ${attempts[name]}`);
    }
  } finally {
    await host.command('POST', '/frame', { id: null });
  }
  assert.equal(existsSync(storeFile('frame.json')), false);
});

test('a second top-level window gets no bridge and is refused without running', async () => {
  assert.equal(
    await value('plugin:webview|create_webview_window', {
      label: 'probe-window',
      url: 'https://www.velmo.test/',
    }),
    'probe-window',
  );
  const handles = await waitFor(async () => {
    const all = await host.windowHandles();
    return all.length === 2 ? all : null;
  }, 'the second window');
  const probe = handles.find((handle) => handle !== mainHandle);
  await host.switchToWindow(probe);
  try {
    assert.equal(await host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__'), 'undefined');
    const results = await host.executeAsync(RAW_POSTS, [
      [
        {
          command: 'windows_titlebar_set_snap_rect',
          args: { rect: [10, 20, 30, 40] },
          key: 'AAAAAAAAAAAAAAAAAAAA',
        },
        ...storePosts('second-window.json', 'AAAAAAAAAAAAAAAAAAAA'),
      ],
    ]);
    assertNoneRan(results);
  } finally {
    await host.command('DELETE', '/window').catch(() => undefined);
    await host.switchToWindow(mainHandle);
  }
  assert.equal(existsSync(storeFile('second-window.json')), false);
});

test('the fail-open never fires after the interface reported readiness', async () => {
  await delay(Math.max(0, host.startedAt + 11_500 - Date.now()));
  assert.equal(host.stderr().includes(failOpen), false, host.stderr());
});

test('full screen and the maximize toggle reach the window system', async () => {
  const isFullScreen = () => value('plugin:window|is_fullscreen');
  const isMaximized = () => value('plugin:window|is_maximized');
  assert.equal(await value('plugin:window|set_fullscreen', { value: true }), null);
  await waitFor(isFullScreen, 'full screen');
  const [whole] = await listWindows(display.display);
  assert.deepEqual(
    [whole.x, whole.y, whole.width, whole.height],
    [0, 0, display.width, display.height],
  );
  assert.equal(await value('plugin:window|set_fullscreen', { value: false }), null);
  await waitFor(async () => !(await isFullScreen()), 'leaving full screen');

  await waitFor(isMaximized, 'maximized again');
  assert.equal(await value('plugin:window|toggle_maximize'), null);
  await waitFor(async () => !(await isMaximized()), 'restored');
  const restored = await value('plugin:window|inner_size');
  assert.ok(restored.width < display.width, JSON.stringify(restored));
});

test('start dragging moves the window from the real button press', async () => {
  const before = await value('plugin:window|outer_position');
  const inner = await value('plugin:window|inner_position');
  const [x, y] = [inner.x + 300, inner.y + 200];
  await xdotool('mousemove', String(x), String(y));
  await xdotool('mousedown', '1');
  try {
    assert.equal(await value('plugin:window|start_dragging'), null);
    await xdotool('mousemove', String(x + 60), String(y + 40));
    await xdotool('mousemove', String(x + 120), String(y + 80));
  } finally {
    await xdotool('mouseup', '1');
  }
  const moved = await waitFor(async () => {
    const now = await value('plugin:window|outer_position');
    return now.x !== before.x || now.y !== before.y ? now : null;
  }, 'the window to move');
  assert.deepEqual([moved.x - before.x, moved.y - before.y], [120, 80]);
});

test('minimize iconifies the window', async () => {
  assert.equal(await value('plugin:window|minimize'), null);
  await waitFor(() => value('plugin:window|is_minimized'), 'minimized');
});
