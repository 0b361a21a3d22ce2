// @vitest-environment jsdom
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { clearLocalCaches, formatCacheSize } from './localCaches';
import { IndexedDbCacheAdapter } from './runtime';

describe('formatCacheSize', () => {
  it.each([
    [812, '812 B'],
    [1536, '1.5 KB'],
    [10 * 1024, '10 KB'],
    [27.4 * 1024 * 1024, '27 MB'],
    [3.25 * 1024 ** 3, '3.3 GB'],
  ])('%d bytes: %s', (bytes, text) => {
    expect(formatCacheSize(bytes)).toBe(text);
  });
});

describe('clearLocalCaches', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('empties the caches and keeps the appearance keys and the session', async () => {
    const indexedDb = new IDBFactory();
    vi.stubGlobal('indexedDB', indexedDb);
    const database = new IndexedDbCacheAdapter(indexedDb);
    await database.set('catalog:case-gallery', '{}');
    const keep = {
      'velmo.desktop.theme': 'dark',
      'velmo.appearance.mode': 'dark',
      'velmo.theme': 'dark',
      'velmo.desktop.app-session': '{"accessToken":"a"}',
      'velmo.document.progress.brand-book': '3',
    };
    const drop = { 'velmo.desktop:catalog': '{}', 'catalog:x': '{}', 'velmo.cache:y': '{}' };
    for (const [key, value] of Object.entries({ ...keep, ...drop })) {
      localStorage.setItem(key, value);
    }

    await clearLocalCaches();

    expect(Object.fromEntries(Object.entries(localStorage))).toEqual(keep);
    await expect(database.get('catalog:case-gallery')).resolves.toBeNull();
  });
});
