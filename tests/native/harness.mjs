// Native end-to-end harness: runs the real host (the automation test build) under Xvfb with a
// window manager and drives it through WebKitWebDriver's W3C WebDriver HTTP interface.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

const repositoryRoot = resolve(import.meta.dirname, '../..');
export const buildDir = process.env.VELMO_BUILD_DIR ?? join(repositoryRoot, 'build');
export const hostBinary = join(buildDir, 'velmo_desktop_automation');
export const outputDir = join(repositoryRoot, 'tests/native/output');

/** Starts a process and collects its output; `stop()` ends it by its own id. */
function startProcess(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (chunk) => (output.stdout += chunk));
  child.stderr.on('data', (chunk) => (output.stderr += chunk));
  const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
  return {
    child,
    output,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const result = await Promise.race([exited, delay(5000).then(() => null)]);
        if (result === null) child.kill('SIGKILL');
      }
      await exited;
    },
  };
}

async function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function waitFor(check, what, timeoutMs = 30_000, intervalMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await delay(intervalMs);
  }
}

/** An X server of our own with openbox (without a window manager maximize does nothing). */
export async function startDisplay({ width = 1600, height = 1000 } = {}) {
  const xvfb = startProcess('Xvfb', [
    '-displayfd',
    '1',
    '-screen',
    '0',
    `${width}x${height}x24`,
    '-nolisten',
    'tcp',
  ]);
  const number = await waitFor(() => xvfb.output.stdout.trim(), 'Xvfb display number', 15_000);
  const display = `:${number}`;
  const windowManager = startProcess('openbox', ['--sm-disable'], {
    env: { ...process.env, DISPLAY: display },
  });
  await waitFor(() => listWindows(display).then((windows) => windows !== null), 'openbox', 10_000);
  return {
    display,
    width,
    height,
    async stop() {
      await windowManager.stop();
      await xvfb.stop();
    },
  };
}

function run(command, args, env) {
  return new Promise((done) => {
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.on('exit', (code) => done({ code, stdout }));
    child.on('error', () => done({ code: -1, stdout }));
  });
}

/** Visible top-level windows with their title, geometry and whether they are viewable. */
export async function listWindows(display) {
  const env = { ...process.env, DISPLAY: display };
  const ids = await run('xdotool', ['search', '--onlyvisible', '--name', '.'], env);
  if (ids.code === -1) return null;
  const windows = [];
  for (const id of ids.stdout.split('\n').filter(Boolean)) {
    const info = await run('xwininfo', ['-id', id], env);
    const field = (name) => info.stdout.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1];
    const title = info.stdout.match(/xwininfo: Window id: \S+ "(.*)"/)?.[1] ?? '';
    windows.push({
      id,
      title,
      x: Number(field('Absolute upper-left X')),
      y: Number(field('Absolute upper-left Y')),
      width: Number(field('Width')),
      height: Number(field('Height')),
    });
  }
  return windows;
}

/** Processes of ours whose environment names `home` as HOME (the host and its web processes). */
function processesUsingHome(home) {
  const marker = `HOME=${home}\0`;
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, 'latin1').includes(marker);
      } catch {
        return false;
      }
    });
}

/**
 * Removes a home folder once the host and its web processes have let go of it (they write their
 * caches while they exit).
 */
export async function removeHome(home) {
  await waitFor(
    () => processesUsingHome(home).length === 0,
    `the processes using ${home} to end`,
    15_000,
  ).catch(() => undefined);
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}

/** A PNG of the whole screen. */
export async function screenshot(display, name) {
  mkdirSync(outputDir, { recursive: true });
  const file = join(outputDir, `${name}.png`);
  const result = await run('import', ['-window', 'root', file], {
    ...process.env,
    DISPLAY: display,
  });
  if (result.code !== 0) throw new Error(`screenshot ${name} failed`);
  return file;
}

/** The colour of one screen pixel as "#rrggbb". */
export async function pixel(display, x, y) {
  const result = await run(
    'sh',
    ['-c', `import -window root -crop 1x1+${x}+${y} -depth 8 txt:- | tail -1`],
    { ...process.env, DISPLAY: display },
  );
  return result.stdout.match(/#[0-9A-Fa-f]{6}/)?.[0]?.toLowerCase() ?? null;
}

/**
 * Starts the host through WebKitWebDriver against a fresh home folder. The session's first
 * browsing context is the main window's page.
 */
/** The environment of a desktop program on `display` whose home (and XDG folders) is `home`. */
export function desktopEnvironment(display, home) {
  return {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_CONFIG_HOME: join(home, '.config'),
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
  };
}

export async function startHost(display, { home, hostArgs = [], binary = hostBinary } = {}) {
  const homeDir = home ?? mkdtempSync(join(tmpdir(), 'velmo-home-'));
  const port = await freePort();
  const env = desktopEnvironment(display, homeDir);
  const driver = startProcess('WebKitWebDriver', [`--port=${port}`], { env });
  const base = `http://127.0.0.1:${port}`;
  await waitFor(
    () =>
      fetch(`${base}/status`).then(
        (r) => r.ok,
        () => false,
      ),
    'WebKitWebDriver',
    15_000,
  );
  const startedAt = Date.now();
  const created = await webdriver(
    base,
    'POST',
    '/session',
    {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args: ['--automation', ...hostArgs] },
        },
      },
    },
    60_000,
  );
  const session = `${base}/session/${created.sessionId}`;
  const host = {
    home: homeDir,
    startedAt,
    /** Standard error of the host (the driver passes the host's through). */
    stderr: () => driver.output.stderr,
    command: (method, path, body, timeoutMs) => webdriver(session, method, path, body, timeoutMs),
    execute: (script, args = []) => webdriver(session, 'POST', '/execute/sync', { script, args }),
    executeAsync: (script, args = []) =>
      webdriver(session, 'POST', '/execute/async', { script, args }, 60_000),
    windowHandles: () => webdriver(session, 'GET', '/window/handles'),
    switchToWindow: (handle) => webdriver(session, 'POST', '/window', { handle }),
    url: () => webdriver(session, 'GET', '/url'),
    async stop() {
      await webdriver(session, 'DELETE', '', undefined, 10_000).catch(() => undefined);
      await driver.stop();
      if (!home) await removeHome(homeDir);
    },
  };
  return host;
}

async function webdriver(base, method, path, body, timeoutMs = 30_000) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const payload = await response.json();
  if (!response.ok) {
    const error = new Error(
      `WebDriver ${method} ${path}: ${payload.value?.error} ${payload.value?.message}`,
    );
    error.webdriver = payload.value;
    throw error;
  }
  return payload.value ?? payload;
}

// Runs in a page: opens a private port to the bridge world (the same handshake the page's marker
// makes), sends every call at once and answers [{id, value} | {id, error}] in call order.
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
      // Host events travel over the same port; only answers carry an id.
      if (typeof message.data.id !== 'number') return;
      answers.set(message.data.id, message.data);
      if (answers.size === calls.length) done(calls.map((_, id) => answers.get(id)));
    };
    calls.forEach(([command, args], id) => port.postMessage({ id, command, args }));
  };
  window.addEventListener('message', receive);
  window.postMessage({ type: 'velmo-bridge-connect', nonce }, location.origin);
`;

/** Sends every call at once over one bridge port: [{id, value} | {id, error}] in call order. */
export const callCommands = (host, calls) => host.executeAsync(CALLS, [calls]);

/**
 * Runs scripts/devstack.sh (start, stop, sms-code) against this build's stack with its log in
 * `log`; its standard output, trimmed.
 */
export function runDevstack(log, ...args) {
  return execFileSync('sh', [join(repositoryRoot, 'scripts/devstack.sh'), ...args], {
    encoding: 'utf8',
    env: { ...process.env, VELMO_BUILD_DIR: buildDir, VELMO_DEVSTACK_LOG: log },
    stdio: ['ignore', 'pipe', 'pipe'],
  }).trim();
}

/**
 * The world of one native test file: a work folder, the stack started with its log there
 * (`log`), an X server (`display`) and the home its hosts use (`home`). `close()` stops the stack
 * by its own id and removes the folders; the file stops its hosts first.
 */
export async function startScenario(name) {
  const work = mkdtempSync(join(tmpdir(), `velmo-${name}-`));
  const log = join(work, 'devstack.log');
  const home = join(work, 'home');
  const stackPid = runDevstack(log, 'start');
  let display;
  try {
    display = await startDisplay();
  } catch (error) {
    runDevstack(log, 'stop', stackPid);
    rmSync(work, { recursive: true, force: true });
    throw error;
  }
  return {
    work,
    log,
    home,
    display,
    /** scripts/devstack.sh against this file's stack and log. */
    devstack: (...args) => runDevstack(log, ...args),
    async close() {
      try {
        await display.stop();
      } finally {
        runDevstack(log, 'stop', stackPid);
        await removeHome(home);
        rmSync(work, { recursive: true, force: true });
      }
    },
  };
}

export { waitFor, delay, writeFileSync };

// Adds a sandboxed srcdoc frame to the current page and switches the session into it.
export async function enterSandboxedFrame(host, id, sandbox) {
  await host.execute(
    `const frame = document.createElement('iframe');
    frame.id = arguments[0];
    frame.setAttribute('sandbox', arguments[1]);
    frame.srcdoc = '<p>framed</p>';
    document.body.append(frame);`,
    [id, sandbox],
  );
  await waitFor(
    () => host.execute('return document.getElementById(arguments[0]).contentWindow !== null', [id]),
    'the frame',
  );
  const frame = await host.command('POST', '/element', { using: 'css selector', value: `#${id}` });
  const key = 'element-6066-11e4-a52e-4f735466cecf';
  await host.command('POST', '/frame', { id: { [key]: frame[key] } });
}

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

/** The WebDriver id of the first element of the current page matching `css`, once there is one. */
export async function findElement(host, css) {
  const found = await waitFor(
    () =>
      host
        .command('POST', '/element', { using: 'css selector', value: css })
        .then((value) => (typeof value === 'object' && value !== null ? value : null))
        .catch(() => null),
    css,
  );
  return found[ELEMENT_KEY];
}

/** Types into the element as a user would (key events, so the page's handlers run). */
export async function typeInto(host, css, text) {
  await host.command('POST', `/element/${await findElement(host, css)}/value`, { text });
}

export async function clickOn(host, css) {
  await host.command('POST', `/element/${await findElement(host, css)}/click`, {});
}

/** A POST to the control endpoint of the stack on the profile's ports; fails unless it succeeds. */
export async function stackControl(path, body = {}) {
  const response = await fetch(`http://127.0.0.1:4096/__devstack/v1/${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
}

/** From the sign-in page of a fresh start to the signed-in shell of `mobile`. */
export async function signInToShell(host, mobile, log) {
  await waitFor(
    () => host.execute('return document.querySelector("h1")?.textContent === "经销商登录"'),
    'the sign-in page',
    30_000,
  );
  await signInThroughPage(host, mobile, log);
  await waitFor(
    () => host.execute('return document.querySelector(".dealer-badge__name") !== null'),
    'the shell',
    30_000,
  );
}

/** Signs `mobile` in on the sign-in page, reading its SMS code from the stack's log `log`. */
export async function signInThroughPage(host, mobile, log) {
  await typeInto(host, 'input[type="tel"]', mobile);
  await clickOn(host, 'button[aria-label="获取短信验证码"]');
  const code = await waitFor(() => {
    try {
      return runDevstack(log, 'sms-code', mobile, log);
    } catch {
      return null;
    }
  }, 'the SMS code in the stack log');
  await typeInto(host, '#login-code', code);
  await clickOn(host, 'button[type="submit"]');
}

/** Switches the interface's appearance with its toggle and waits for the window to repaint. */
export async function setTheme(host, theme) {
  await host.execute(
    `if (document.documentElement.dataset.theme !== arguments[0]) {
       document.querySelector('button[aria-label="切换外观"]').click();
     }
     return true;`,
    [theme],
  );
  await waitFor(
    () => host.execute('return document.documentElement.dataset.theme === arguments[0]', [theme]),
    `the ${theme} theme`,
  );
  // The colour transitions settle, and the software-rendered window paints a few seconds after
  // a change.
  await delay(3_000);
}

/** Screenshots `{name}-dark` and `{name}-light` of the display, ending in the light appearance. */
export async function screenshotsInBothThemes(host, display, name) {
  for (const theme of ['dark', 'light']) {
    await setTheme(host, theme);
    await screenshot(display, `${name}-${theme}`);
  }
}
