/**
 * The interface's local caches as the profile page shows and clears them: the web view's storage
 * estimate, cache storage, the indexed database, the cache keys of local storage and, inside the
 * desktop host, the host's key-value store file. Appearance keys and the session stay.
 */
import { invoke, isDesktopBridgePresent } from './hostBridge';
import {
  DEFAULT_STORE_FILENAME,
  INDEXED_DB_NAME,
  INDEXED_DB_STORE,
  INDEXED_DB_VERSION,
} from './runtime';

const CACHE_KEY_PREFIXES = ['velmo.desktop:', 'catalog:', 'velmo.cache:'];
const KEPT_KEYS = new Set(['velmo.desktop.theme', 'velmo.appearance.mode', 'velmo.theme']);

/** Bytes the web view's storage holds, or null where no estimate facility exists. */
export async function estimateCacheUsage(): Promise<number | null> {
  const storage = globalThis.navigator?.storage;
  if (typeof storage?.estimate !== 'function') return null;
  const estimate = await storage.estimate();
  return typeof estimate.usage === 'number' && Number.isFinite(estimate.usage)
    ? estimate.usage
    : null;
}

const UNITS = ['B', 'KB', 'MB', 'GB'];

/** "812 B", "3.4 KB", "27 MB": no decimals from 10 upwards or for bytes, one below 10. */
export function formatCacheSize(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = unit === 0 || value >= 10 ? Math.round(value).toString() : value.toFixed(1);
  return `${text} ${UNITS[unit]}`;
}

function clearIndexedDb(): Promise<void> {
  const factory = globalThis.indexedDB;
  if (factory === undefined) return Promise.resolve();
  return new Promise((resolve) => {
    const request = factory.open(INDEXED_DB_NAME, INDEXED_DB_VERSION);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(INDEXED_DB_STORE)) {
        request.result.createObjectStore(INDEXED_DB_STORE);
      }
    };
    request.onsuccess = () => {
      const database = request.result;
      try {
        const transaction = database.transaction(INDEXED_DB_STORE, 'readwrite');
        transaction.objectStore(INDEXED_DB_STORE).clear();
        transaction.oncomplete =
          transaction.onerror =
          transaction.onabort =
            () => {
              database.close();
              resolve();
            };
      } catch {
        database.close();
        resolve();
      }
    };
    request.onerror = request.onblocked = () => resolve();
  });
}

function clearLocalStorageCaches(): void {
  const storage = globalThis.localStorage;
  const keys = Array.from({ length: storage.length }, (_, index) => storage.key(index));
  for (const key of keys) {
    if (key === null || KEPT_KEYS.has(key)) continue;
    if (CACHE_KEY_PREFIXES.some((prefix) => key.startsWith(prefix))) storage.removeItem(key);
  }
}

async function clearHostStore(): Promise<void> {
  if (!isDesktopBridgePresent()) return;
  try {
    await invoke('plugin:store|load', {
      path: DEFAULT_STORE_FILENAME,
      defaults: {},
      autoSave: false,
    });
    await invoke('plugin:store|clear', { path: DEFAULT_STORE_FILENAME });
    await invoke('plugin:store|save', { path: DEFAULT_STORE_FILENAME });
  } catch {
    // The store is a cache; the next use refills it.
  }
}

/** Empties the caches; the appearance keys and the session record are kept. */
export async function clearLocalCaches(): Promise<void> {
  const cacheStorage = globalThis.caches;
  if (cacheStorage !== undefined) {
    const names = await cacheStorage.keys();
    await Promise.all(names.map((name) => cacheStorage.delete(name)));
  }
  await clearIndexedDb();
  clearLocalStorageCaches();
  await clearHostStore();
}
