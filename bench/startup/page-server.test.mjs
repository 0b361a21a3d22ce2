// node --test bench/startup/
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { resolvePagePath, startPageServer } from './page-server.mjs';
import { pairRatios, summarize } from '../stats.mjs';

const root = mkdtempSync(join(tmpdir(), 'velmo-page-server-'));
const interfaceDir = join(root, 'interface');
const publicDir = join(root, 'public');
mkdirSync(join(interfaceDir, 'assets'), { recursive: true });
mkdirSync(join(publicDir, 'content'), { recursive: true });
mkdirSync(join(publicDir, 'assets/brand'), { recursive: true });
writeFileSync(join(interfaceDir, 'index.html'), 'built');
writeFileSync(join(interfaceDir, 'assets/app.js'), '');
writeFileSync(join(publicDir, 'index.html'), 'source');
writeFileSync(join(publicDir, 'content/a.json'), '{}');
writeFileSync(join(publicDir, 'assets/brand/logo.png'), 'png');
writeFileSync(join(publicDir, 'assets/app.js'), 'shadowed');
writeFileSync(join(root, 'secret.txt'), '');

test('paths map to the built output first, then public/, and nothing outside them', () => {
  const cases = [
    { path: '/', expected: join(interfaceDir, 'index.html') },
    { path: '/index.html?x=1', expected: join(interfaceDir, 'index.html') },
    { path: '/assets/app.js', expected: join(interfaceDir, 'assets/app.js') },
    { path: '/content/a.json', expected: join(publicDir, 'content/a.json') },
    { path: '/assets/brand/logo.png', expected: join(publicDir, 'assets/brand/logo.png') },
    { path: '/content/missing.json', expected: null },
    { path: '/../secret.txt', expected: null },
    { path: '/%2e%2e/secret.txt', expected: null },
    { path: '/assets/%2e%2e/%2e%2e/secret.txt', expected: null },
    { path: '/content', expected: null },
    { path: '/a%00b', expected: null },
    { path: '/%E0%A4%A', expected: null },
  ];
  for (const { path, expected } of cases) {
    assert.equal(resolvePagePath([interfaceDir, publicDir], path), expected, path);
  }
});

test('summaries interpolate between the middle values; ratios pair values by position', () => {
  assert.deepEqual(summarize([10, 40, 20, 30, 50]), {
    median: 30,
    min: 10,
    q1: 20,
    q3: 40,
    max: 50,
  });
  assert.equal(summarize([4, 1, 2, 3]).median, 2.5);
  assert.deepEqual(pairRatios([2, 9, 4], [1, 3, 8]), {
    median: 2,
    min: 0.5,
    q1: 1.25,
    q3: 2.5,
    max: 3,
  });
  assert.throws(() => pairRatios([1], [1, 2]));
});

test('the server answers both folders and records what it could not answer', async () => {
  const server = await startPageServer({ interfaceDir, publicDir });
  try {
    const get = (path) => fetch(new URL(path, server.url));
    assert.equal(await (await get('/index.html')).text(), 'built');
    assert.equal(await (await get('/assets/brand/logo.png')).text(), 'png');
    assert.equal((await get('/favicon.ico')).status, 204);
    assert.equal((await get('/assets/missing.js')).status, 404);
    assert.deepEqual(server.misses, ['GET /assets/missing.js']);
  } finally {
    await server.stop();
  }
});
