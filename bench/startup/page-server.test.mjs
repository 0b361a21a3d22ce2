// node --test bench/startup/
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { resolvePagePath } from './page-server.mjs';
import { median, spread } from './webdriver.mjs';

const root = mkdtempSync(join(tmpdir(), 'velmo-page-server-'));
const interfaceDir = join(root, 'interface');
const publicDir = join(root, 'public');
mkdirSync(join(interfaceDir, 'assets'), { recursive: true });
mkdirSync(join(publicDir, 'content'), { recursive: true });
writeFileSync(join(interfaceDir, 'index.html'), 'built');
writeFileSync(join(interfaceDir, 'assets/app.js'), '');
writeFileSync(join(publicDir, 'index.html'), 'source');
writeFileSync(join(publicDir, 'content/a.json'), '{}');
writeFileSync(join(root, 'secret.txt'), '');

test('paths map to the built page, its assets and public/, and nothing outside them', () => {
  const cases = [
    { path: '/', expected: join(interfaceDir, 'index.html') },
    { path: '/index.html?x=1', expected: join(interfaceDir, 'index.html') },
    { path: '/assets/app.js', expected: join(interfaceDir, 'assets/app.js') },
    { path: '/content/a.json', expected: join(publicDir, 'content/a.json') },
    { path: '/content/missing.json', expected: null },
    { path: '/../secret.txt', expected: null },
    { path: '/%2e%2e/secret.txt', expected: null },
    { path: '/assets/%2e%2e/%2e%2e/secret.txt', expected: null },
    { path: '/content', expected: null },
    { path: '/a%00b', expected: null },
    { path: '/%E0%A4%A', expected: null },
  ];
  for (const { path, expected } of cases) {
    assert.equal(resolvePagePath(interfaceDir, publicDir, path), expected, path);
  }
});

test('median and spread interpolate between the middle values', () => {
  assert.equal(median([5, 1, 3]), 3);
  assert.equal(median([4, 1, 2, 3]), 3); // 2.5 rounds up
  assert.deepEqual(spread([10, 40, 20, 30, 50]), { min: 10, q1: 20, q3: 40, max: 50 });
});
