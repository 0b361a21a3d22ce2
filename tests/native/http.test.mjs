// The host's HTTP client and key-value store as the interface uses them, in the real host.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { removeHome, startDisplay, startHost, waitFor } from './harness.mjs';
import { API_ROOT, generatedBody, PROBE_SCRIPT, sha256, startApiServer } from './http-fixture.mjs';

let display;
let host;
let server;
const home = mkdtempSync(join(tmpdir(), 'velmo-http-home-'));

/** Runs `body` (an async function body using `probe`) in the main window's page. */
async function inPage(body, args = []) {
  const outcome = await host.executeAsync(
    `${PROBE_SCRIPT}
    const done = arguments[arguments.length - 1];
    const probe = window.__httpProbe;
    (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(
      (value) => done({ value }),
      (error) => done({ error: String(error && error.message ? error.message : error) }),
    );`,
    args,
  );
  return outcome;
}

before(async () => {
  server = await startApiServer();
  display = await startDisplay();
  host = await startHost(display.display, { home });
  await waitFor(
    () => host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__ === "object"'),
    'the bridge marker',
  );
});

after(async () => {
  await host?.stop();
  await display?.stop();
  await server?.stop();
  await removeHome(home);
});

test('a 32 MiB body streams to the page intact', async () => {
  const size = 32 * 1024 * 1024;
  const outcome = await inPage(
    `const { head } = await probe.open(args[0]);
     const { whole, reads } = await probe.readAll(head);
     const digest = probe.hex(await crypto.subtle.digest('SHA-256', whole));
     return { status: head.status, url: head.url, length: whole.byteLength, digest, reads };`,
    [`${API_ROOT}bytes/${size}`],
  );
  assert.equal(outcome.error, undefined, outcome.error);
  assert.equal(outcome.value.status, 200);
  assert.equal(outcome.value.url, `${API_ROOT}bytes/${size}`);
  assert.equal(outcome.value.length, size);
  assert.equal(outcome.value.digest, sha256(generatedBody(size)));
});

test('cancelling mid-body fails the next read with "Request cancelled" and ends the transfer', async () => {
  const outcome = await inPage(
    `const { rid, head } = await probe.open(args[0]);
     const first = await probe.invoke('plugin:http|fetch_read_body', { rid: head.rid });
     await probe.invoke('plugin:http|fetch_cancel', { rid });
     const next = await probe.invoke('plugin:http|fetch_read_body', { rid: head.rid }).then(
       () => 'answered', (error) => error);
     return { first: first.byteLength, next };`,
    [`${API_ROOT}hold`],
  );
  assert.equal(outcome.error, undefined, outcome.error);
  assert.ok(outcome.value.first > 0);
  assert.equal(outcome.value.next, 'Request cancelled');
  await waitFor(() => server.closed.includes('/app/v1/velmo/hold'), 'the connection to close');
});

test('a redirect is followed and its final URL reported', async () => {
  const target = `${API_ROOT}bytes/10`;
  const outcome = await inPage(
    `const { head } = await probe.open(args[0]);
     const { whole } = await probe.readAll(head);
     return { status: head.status, url: head.url, length: whole.byteLength };`,
    [`${API_ROOT}redirect?to=${encodeURIComponent('/app/v1/velmo/bytes/10')}`],
  );
  assert.deepEqual(outcome.value, { status: 200, url: target, length: 10 });
});

test('addresses off the allow-list are refused, and so is a redirect that leaves it', async () => {
  const before = server.paths.length;
  const refused = await inPage(
    `const results = [];
     for (const url of args) {
       results.push(await probe.open(url).then(() => 'fetched', (error) => error));
     }
     return results;`,
    [
      'http://127.0.0.1:4096/admin/secret',
      'http://127.0.0.1:4097/app/v1/velmo/bytes/10',
      'http://127.0.0.1:4096@evil.test/app/v1/velmo/bytes/10',
      'https://www.velmo.test/',
    ],
  );
  for (const result of refused.value) {
    assert.match(result, /^URL not allowed by the HTTP client's allow-list: /);
  }
  assert.equal(server.paths.length, before, 'nothing reached the server');

  const redirected = await inPage(`return probe.open(args[0]).then(() => 'fetched', (e) => e);`, [
    `${API_ROOT}redirect?to=${encodeURIComponent('/admin/secret')}`,
  ]);
  assert.match(redirected.value, /^URL not allowed by the HTTP client's allow-list: /);
  assert.ok(!server.paths.includes('/admin/secret'));
});

test('a cache value in the store file survives a restart of the application', async () => {
  const store = { path: 'velmo-desktop-cache.json' };
  const written = await inPage(
    `await probe.invoke('plugin:store|load', { ...args[0], defaults: {}, autoSave: false });
     await probe.invoke('plugin:store|set', { ...args[0], key: 'velmo.desktop:probe', value: '维尔墨 1' });
     await probe.invoke('plugin:store|save', args[0]);
     return true;`,
    [store],
  );
  assert.equal(written.value, true, written.error);

  await host.stop();
  host = await startHost(display.display, { home });
  await waitFor(
    () => host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__ === "object"'),
    'the bridge marker after the restart',
  );
  const read = await inPage(
    `await probe.invoke('plugin:store|load', { ...args[0], defaults: {}, autoSave: false });
     return probe.invoke('plugin:store|get', { ...args[0], key: 'velmo.desktop:probe' });`,
    [store],
  );
  assert.deepEqual(read.value, { value: '维尔墨 1', exists: true });
});
