// Self-update of an installed client on the real host: the test installs the automation host into
// a folder of its own, the stack offers the next version built and signed from the same install,
// and the client's own prompt drives the update. A tampered package installs nothing and the old
// client keeps running; a good one is installed and the restarted client asks the release channel
// as the new version.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  buildDir,
  delay,
  runDevstack,
  screenshot,
  startDisplay,
  startHost,
  waitFor,
} from './harness.mjs';

const CONTROL = 'http://127.0.0.1:4096/__devstack/v1/';
const work = mkdtempSync(join(tmpdir(), 'velmo-update-'));
const installed = join(work, 'opt/velmo');
const release = join(work, 'release');
const logFile = join(work, 'devstack.log');
const stack = (...args) => runDevstack(logFile, ...args);

let display;
let stackPid;

function install(prefix) {
  execFileSync(
    'cmake',
    ['--install', buildDir, '--component', 'automation-client', '--prefix', prefix],
    {
      stdio: 'ignore',
    },
  );
}

async function control(path, body) {
  const response = await fetch(`${CONTROL}${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  assert.equal(response.status, 200, await response.text());
}

/** Every file of the install folder with its bytes, for a before-and-after comparison. */
function contents(folder, prefix = '') {
  const entries = {};
  for (const entry of readdirSync(join(folder, prefix), { withFileTypes: true })) {
    const name = join(prefix, entry.name);
    if (entry.isDirectory()) Object.assign(entries, contents(folder, name));
    else entries[name] = readFileSync(join(folder, name)).toString('base64');
  }
  return entries;
}

const pageShows = (host, text) =>
  host.execute('return document.body.innerText.includes(arguments[0])', [text]);

async function pressPromptButton(host, label) {
  const pressed = await host.execute(
    `const button = [...document.querySelectorAll('[role="dialog"] button')]
       .find((candidate) => candidate.textContent.includes(arguments[0]) && !candidate.disabled);
     button?.click();
     return button !== undefined;`,
    [label],
  );
  assert.ok(pressed, `no enabled "${label}" button in the prompt`);
}

/** The ids of processes running the installed client (after an update it runs without a driver). */
function installedClientProcesses() {
  const binary = join(installed, 'velmo_desktop');
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] === binary;
      } catch {
        return false;
      }
    })
    .map(Number);
}

const requestsFor = (path) =>
  readFileSync(logFile, 'utf8')
    .split('\n')
    .filter((line) => line.includes(` GET ${path}`));

before(async () => {
  install(installed);
  install(join(release, 'client'));
  mkdirSync(release, { recursive: true });
  copyFileSync(join(buildDir, 'devstack/release/release.key'), join(release, 'release.key'));
  stackPid = stack('start', join(buildDir, 'devstack/data'), '--release', release);
  await control('reset', {});
  display = await startDisplay();
});

after(async () => {
  try {
    for (const pid of installedClientProcesses()) process.kill(pid, 'SIGTERM');
    await display?.stop();
  } finally {
    if (stackPid) stack('stop', stackPid);
    rmSync(work, { recursive: true, force: true });
  }
});

test('a tampered package installs nothing and the running client stays', async () => {
  await control('update/offer', { offer: 'tampered' });
  const before = contents(installed);
  const host = await startHost(display.display, { binary: join(installed, 'velmo_desktop') });
  try {
    // The interface checks by itself 8 s after it starts.
    await waitFor(() => pageShows(host, '发现新版本 2.11.3'), 'the update prompt', 30_000);
    await pressPromptButton(host, '立即更新');
    await waitFor(() => pageShows(host, '更新未完成，请检查网络后重试'), 'the failure', 60_000);
    await delay(3000); // the software-rendered window paints a moment after the DOM changes
    await screenshot(display.display, 'update-prompt-failed');
    assert.deepEqual(contents(installed), before);
    assert.equal(await host.execute('return document.readyState'), 'complete');
  } finally {
    await host.stop();
  }
});

test('a newer signed package is installed and the restarted client reports its version', async () => {
  await control('update/offer', { offer: 'newer' });
  const package_ = '/velmo/desktop/releases/velmo-desktop-2.11.3-linux-x86_64.tar.gz';
  const downloadsBefore = requestsFor(package_).length;
  const host = await startHost(display.display, { binary: join(installed, 'velmo_desktop') });
  try {
    await waitFor(() => pageShows(host, '发现新版本 2.11.3'), 'the update prompt', 30_000);
    await delay(3000);
    await screenshot(display.display, 'update-prompt-native');
    await pressPromptButton(host, '立即更新');
    // The restarted process is the installed 2.11.3: its own check names that version.
    await waitFor(
      () => requestsFor('/velmo/desktop/update/linux/x86_64/2.11.3').length > 0,
      'the restarted client asking as 2.11.3',
      90_000,
    );
  } finally {
    await host.stop();
  }
  assert.equal(requestsFor(package_).length, downloadsBefore + 1);
  assert.ok(readFileSync(join(installed, 'velmo_desktop')).includes('velmo-version=2.11.3\0'));
  assert.deepEqual(
    readdirSync(join(work, 'opt')),
    ['velmo'],
    'no staging folder is left beside the install',
  );
});
