// What one more account's design-service context costs: the proportional set size (PSS) of the
// host and every process of its web engine, with the main window only, with one 奥设计 window,
// and after a second account's window replaced the first (the first account's context is kept,
// so its cookies come back without a new sign-in).
//
//   node bench/portals/context-memory.mjs [rounds]
//
// Needs a build with -DVELMO_AUTOMATION_HOST=ON, Xvfb, openbox, WebKitWebDriver and the
// profile's stack ports free.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import {
  buildDir,
  callCommands,
  delay,
  startDisplay,
  startHost,
  waitFor,
  runDevstack,
} from '../../tests/native/harness.mjs';
import { pssOfHome } from '../processMemory.mjs';
import { summarize } from '../stats.mjs';

const rounds = Number(process.argv[2] ?? 3);
const APP = 'http://127.0.0.1:4096/app/v1/velmo/';
const SETTLE_MS = 4000;
const work = mkdtempSync(join(tmpdir(), 'velmo-context-memory-'));
const log = join(work, 'devstack.log');

const stack = (...args) => runDevstack(log, ...args);

async function post(path, body, token) {
  const response = await fetch(APP + path, {
    method: 'POST',
    headers: {
      'content-type': 'application/json',
      ...(token ? { authorization: `Bearer ${token}` } : {}),
    },
    body: JSON.stringify(body),
  });
  return response.json();
}

async function designAccount(mobile) {
  await post('auth/sms-code', { mobile });
  const login = await post('auth/login', { mobile, code: stack('sms-code', mobile, log) });
  const issued = await post('integrations/oru/credentials', {}, login.accessToken);
  const { tenantId, dealerId, userId } = login.user;
  return {
    portal: 'oru-design',
    credentials: issued.credentials,
    sessionScope: {
      tenantId,
      dealerId,
      userId,
      credentialVersion: issued.credentialVersion,
      apiOrigin: 'https://api.velmo.test',
    },
  };
}

const editorsShown = () =>
  (readFileSync(log, 'utf8').match(/editor\.oru-design\.test GET \/editor\/design 200/g) ?? [])
    .length;

async function open(host, account, editors) {
  const [answer] = await callCommands(host, [['open_ai_portal', account]]);
  if (answer.error) throw new Error(answer.error);
  await waitFor(() => editorsShown() >= editors, 'the editor', 60_000);
  await delay(SETTLE_MS);
}

const pid = stack('start', join(buildDir, 'devstack/data'));
const samples = { main: [], one: [], two: [] };
try {
  const a = await designAccount('13800000001');
  const b = await designAccount('13800000002');
  for (let round = 0; round < rounds; round += 1) {
    const display = await startDisplay();
    const host = await startHost(display.display);
    try {
      await waitFor(() => host.execute('return !!window.__VELMO_DESKTOP_BRIDGE__'), 'main page');
      await delay(SETTLE_MS);
      samples.main.push(pssOfHome(host.home));
      const shown = editorsShown();
      await open(host, a, shown + 1);
      samples.one.push(pssOfHome(host.home));
      await open(host, b, shown + 2);
      samples.two.push(pssOfHome(host.home));
    } finally {
      await host.stop();
      await display.stop();
    }
  }
} finally {
  stack('stop', pid);
  rmSync(work, { recursive: true, force: true });
}

const mib = (kib) => (kib / 1024).toFixed(1);
const main = summarize(samples.main).median;
const one = summarize(samples.one).median;
const two = summarize(samples.two).median;
console.log(`rounds ${rounds}, PSS of the host and its engine processes (median MiB):`);
console.log(`  main window only                         ${mib(main)}`);
console.log(`  + one 奥设计 window (account A)          ${mib(one)}  (+${mib(one - main)})`);
console.log(`  account B's window replaced A's          ${mib(two)}  (+${mib(two - one)})`);
