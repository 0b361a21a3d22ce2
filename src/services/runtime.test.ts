// @vitest-environment jsdom
import { IDBFactory, forceCloseDatabase } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ServiceError } from './errors';
import { DESKTOP_BRIDGE_MARKER } from './hostBridge';
import {
  FallbackCacheAdapter,
  IndexedDbCacheAdapter,
  MemoryCacheAdapter,
  WebStorageCacheAdapter,
  type CacheAdapter,
  createRuntimeAdapter,
  detectRuntimeKind,
  installHostRuntimeServices,
  nativeAwareFetch,
  openExternal,
  toWebviewUrl,
} from './runtime';

beforeEach(() => {
  localStorage.clear();
  installHostRuntimeServices({});
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER];
});

function markDesktopHost() {
  (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER] = {};
}

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a rejection');
}

function failure(run: () => unknown): unknown {
  try {
    run();
  } catch (error) {
    return error;
  }
  throw new Error('expected a failure');
}

/** A local storage whose every operation is refused. */
const refusingStorage = {
  getItem: () => {
    throw new DOMException('denied', 'SecurityError');
  },
  setItem: () => {
    throw new DOMException('full', 'QuotaExceededError');
  },
  removeItem: () => {
    throw new DOMException('denied', 'SecurityError');
  },
} as unknown as Storage;

/** A store that fails every operation, for the fallback rules. */
const brokenCache: CacheAdapter = {
  get: async () => {
    throw new Error('read failed');
  },
  set: async () => {
    throw new Error('write failed');
  },
  remove: async () => {
    throw new Error('remove failed');
  },
};

describe.each<{ name: string; create: () => CacheAdapter }>([
  { name: 'memory', create: () => new MemoryCacheAdapter() },
  { name: 'local storage', create: () => new WebStorageCacheAdapter(localStorage) },
  { name: 'indexed database', create: () => new IndexedDbCacheAdapter(new IDBFactory()) },
  {
    name: 'indexed database before local storage',
    create: () =>
      new FallbackCacheAdapter(
        new IndexedDbCacheAdapter(new IDBFactory()),
        new WebStorageCacheAdapter(localStorage),
      ),
  },
])('cache contract: $name', ({ create }) => {
  test('miss, write, overwrite, remove', async () => {
    const cache = create();
    expect(await cache.get('content-api-v1:public:public:videos')).toBeNull();
    await cache.set('content-api-v1:public:public:videos', '{"revision":"r1"}');
    await cache.set('other', '');
    expect(await cache.get('content-api-v1:public:public:videos')).toBe('{"revision":"r1"}');
    await cache.set('content-api-v1:public:public:videos', '{"revision":"r2"}');
    expect(await cache.get('content-api-v1:public:public:videos')).toBe('{"revision":"r2"}');
    await cache.remove('content-api-v1:public:public:videos');
    expect(await cache.get('content-api-v1:public:public:videos')).toBeNull();
    expect(await cache.get('other')).toBe('');
    await cache.remove('never-written');
  });
});

describe('WebStorageCacheAdapter', () => {
  test('keys carry the "velmo.desktop:" prefix in local storage', async () => {
    await new WebStorageCacheAdapter(localStorage).set('catalog', 'v');
    expect(localStorage.getItem('velmo.desktop:catalog')).toBe('v');
    expect(localStorage.getItem('catalog')).toBeNull();
  });

  test('refused reads give null, refused writes fail, refused removals are ignored', async () => {
    const cache = new WebStorageCacheAdapter(refusingStorage);
    expect(await cache.get('k')).toBeNull();
    const error = await rejection(cache.set('k', 'v'));
    expect(error).toBeInstanceOf(ServiceError);
    expect(error).toMatchObject({ code: 'service_unavailable', message: '无法写入本地缓存' });
    expect((error as ServiceError).cause).toBeInstanceOf(DOMException);
    await expect(cache.remove('k')).resolves.toBeUndefined();
  });
});

describe('IndexedDbCacheAdapter', () => {
  function openRaw(factory: IDBFactory): Promise<IDBDatabase> {
    return new Promise((resolve, reject) => {
      const request = factory.open('velmo-desktop-cache');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  test('creates "velmo-desktop-cache" version 1 with the store "entries", keys as given', async () => {
    const factory = new IDBFactory();
    await new IndexedDbCacheAdapter(factory).set('catalog', 'v');
    const database = await openRaw(factory);
    expect(database.version).toBe(1);
    expect([...database.objectStoreNames]).toEqual(['entries']);
    const stored = await new Promise((resolve) => {
      const request = database.transaction('entries').objectStore('entries').get('catalog');
      request.onsuccess = () => resolve(request.result);
    });
    expect(stored).toBe('v');
    database.close();
  });

  test('a stored value that is not a string reads as a miss', async () => {
    const factory = new IDBFactory();
    const cache = new IndexedDbCacheAdapter(factory);
    await cache.set('warm-up', 'x');
    const database = await openRaw(factory);
    await new Promise<void>((resolve) => {
      const transaction = database.transaction('entries', 'readwrite');
      transaction.objectStore('entries').put({ revision: 'r1' }, 'record');
      transaction.oncomplete = () => resolve();
    });
    database.close();
    expect(await cache.get('record')).toBeNull();
  });

  test('an open that fails is reported and tried again by the next operation', async () => {
    const factory = new IDBFactory();
    // A newer version on disk refuses an open at version 1.
    await new Promise<void>((resolve) => {
      const request = factory.open('velmo-desktop-cache', 2);
      request.onsuccess = () => {
        request.result.close();
        resolve();
      };
    });
    const cache = new IndexedDbCacheAdapter(factory);
    expect(await rejection(cache.get('k'))).toMatchObject({ message: 'IndexedDB open failed' });
    await new Promise((resolve) => {
      factory.deleteDatabase('velmo-desktop-cache').onsuccess = resolve;
    });
    await cache.set('k', 'v');
    expect(await cache.get('k')).toBe('v');
  });

  test('a blocked open fails, and a connection that arrives later is closed', async () => {
    const request = {
      result: { close: vi.fn() },
    } as unknown as IDBOpenDBRequest & { result: { close: () => void } };
    const factory = { open: () => request } as unknown as IDBFactory;
    const reading = new IndexedDbCacheAdapter(factory).get('k');
    await Promise.resolve();
    request.onblocked!(new Event('blocked') as IDBVersionChangeEvent);
    expect(await rejection(reading)).toMatchObject({ message: 'IndexedDB open blocked' });
    request.onsuccess!(new Event('success'));
    expect(request.result.close).toHaveBeenCalledOnce();
  });

  test('a write settles only when its transaction commits, and fails when it aborts', async () => {
    const real = new IDBFactory();
    // Aborts each write transaction after its request succeeded, as a failed commit would.
    const factory = {
      open(name: string, version?: number) {
        const request = real.open(name, version);
        request.addEventListener('success', () => {
          const database = request.result;
          const transaction = database.transaction.bind(database);
          database.transaction = ((stores: string, mode?: IDBTransactionMode) => {
            const created = transaction(stores, mode);
            if (mode !== 'readwrite') return created;
            const store = created.objectStore('entries');
            const put = store.put.bind(store);
            store.put = (value: unknown, key?: IDBValidKey) => {
              const putRequest = put(value, key);
              putRequest.addEventListener('success', () => created.abort());
              return putRequest;
            };
            created.objectStore = () => store;
            return created;
          }) as IDBDatabase['transaction'];
        });
        return request;
      },
    } as unknown as IDBFactory;
    const cache = new IndexedDbCacheAdapter(factory);
    expect(await rejection(cache.set('k', 'v'))).toMatchObject({ message: 'IndexedDB aborted' });
    expect(await cache.get('k')).toBeNull();
  });

  test('a connection closed underneath is replaced', async () => {
    const real = new IDBFactory();
    const connections: IDBDatabase[] = [];
    const factory = {
      open(name: string, version?: number) {
        const request = real.open(name, version);
        request.addEventListener('success', () => connections.push(request.result));
        return request;
      },
    } as unknown as IDBFactory;
    const cache = new IndexedDbCacheAdapter(factory);
    await cache.set('k', 'v');
    forceCloseDatabase(connections[0] as unknown as Parameters<typeof forceCloseDatabase>[0]);
    expect(await cache.get('k')).toBe('v');
    expect(connections).toHaveLength(2);
  });
});

describe('FallbackCacheAdapter', () => {
  test('reads the fallback on a miss or a failure of the primary', async () => {
    const fallback = new MemoryCacheAdapter();
    await fallback.set('k', 'from fallback');
    const primary = new MemoryCacheAdapter();
    expect(await new FallbackCacheAdapter(primary, fallback).get('k')).toBe('from fallback');
    await primary.set('k', 'from primary');
    expect(await new FallbackCacheAdapter(primary, fallback).get('k')).toBe('from primary');
    expect(await new FallbackCacheAdapter(brokenCache, fallback).get('k')).toBe('from fallback');
  });

  test('writes the fallback only when the primary fails', async () => {
    const primary = new MemoryCacheAdapter();
    const fallback = new MemoryCacheAdapter();
    await new FallbackCacheAdapter(primary, fallback).set('k', 'v');
    expect(await primary.get('k')).toBe('v');
    expect(await fallback.get('k')).toBeNull();

    await new FallbackCacheAdapter(brokenCache, fallback).set('k', 'v2');
    expect(await fallback.get('k')).toBe('v2');
  });

  test('a write the primary refuses does not leave its older value in front', async () => {
    const primary = new MemoryCacheAdapter();
    await primary.set('k', 'old');
    const refusingWrites: CacheAdapter = {
      get: (key) => primary.get(key),
      set: async () => {
        throw new Error('quota exceeded');
      },
      remove: (key) => primary.remove(key),
    };
    const cache = new FallbackCacheAdapter(refusingWrites, new MemoryCacheAdapter());
    await cache.set('k', 'new');
    expect(await cache.get('k')).toBe('new');
  });

  test('a write both stores refuse fails with the fallback error', async () => {
    const cache = new FallbackCacheAdapter(
      brokenCache,
      new WebStorageCacheAdapter(refusingStorage),
    );
    expect(await rejection(cache.set('k', 'v'))).toMatchObject({ code: 'service_unavailable' });
  });

  test('removes from both, ignoring failures', async () => {
    const fallback = new MemoryCacheAdapter();
    await fallback.set('k', 'v');
    await new FallbackCacheAdapter(brokenCache, fallback).remove('k');
    expect(await fallback.get('k')).toBeNull();
    const primary = new MemoryCacheAdapter();
    await primary.set('k', 'v');
    await new FallbackCacheAdapter(primary, brokenCache).remove('k');
    expect(await primary.get('k')).toBeNull();
  });
});

describe('runtime kind and fetch', () => {
  test('detection follows the bridge marker on every call', () => {
    expect(detectRuntimeKind()).toBe('web');
    markDesktopHost();
    expect(detectRuntimeKind()).toBe('native');
    delete (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER];
    expect(detectRuntimeKind()).toBe('web');
  });

  test('in a browser nativeAwareFetch is the page fetch', async () => {
    const response = new Response('ok');
    const pageFetch = vi.fn(async () => response);
    vi.stubGlobal('fetch', pageFetch);
    const init = { method: 'POST', body: 'x' };
    expect(await nativeAwareFetch('https://api.velmo.test/a', init)).toBe(response);
    expect(pageFetch).toHaveBeenCalledWith('https://api.velmo.test/a', init);
  });

  test('inside the host it hands the request to the host client as an absolute URL text', async () => {
    markDesktopHost();
    const hostFetch = vi.fn(async () => new Response('ok'));
    const pageFetch = vi.fn();
    vi.stubGlobal('fetch', pageFetch);
    installHostRuntimeServices({ fetch: hostFetch });
    await nativeAwareFetch(new URL('https://api.velmo.test/app/v1/velmo/auth/me'));
    expect(hostFetch).toHaveBeenCalledWith(
      'https://api.velmo.test/app/v1/velmo/auth/me',
      undefined,
    );
    expect(pageFetch).not.toHaveBeenCalled();
  });

  test('inside the host without a host client the request fails as unavailable', async () => {
    markDesktopHost();
    const pageFetch = vi.fn();
    vi.stubGlobal('fetch', pageFetch);
    expect(await rejection(nativeAwareFetch('https://api.velmo.test/'))).toMatchObject({
      code: 'service_unavailable',
    });
    expect(pageFetch).not.toHaveBeenCalled();
  });
});

describe('createRuntimeAdapter', () => {
  test('browser choice: indexed database in front of local storage', async () => {
    const factory = new IDBFactory();
    vi.stubGlobal('indexedDB', factory);
    const adapter = createRuntimeAdapter({ kind: 'web' });
    await adapter.cache.set('k', 'v');
    expect(await new IndexedDbCacheAdapter(factory).get('k')).toBe('v');
    expect(localStorage.getItem('velmo.desktop:k')).toBeNull();
  });

  test('browser choice: local storage when there is no indexed database', async () => {
    vi.stubGlobal('indexedDB', undefined);
    const adapter = createRuntimeAdapter({ kind: 'web' });
    await adapter.cache.set('k', 'v');
    expect(localStorage.getItem('velmo.desktop:k')).toBe('v');
  });

  test('browser choice: memory when local storage refuses access', async () => {
    vi.stubGlobal('indexedDB', undefined);
    const refusing = Object.defineProperty({}, 'localStorage', {
      get() {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    const descriptor = Object.getOwnPropertyDescriptor(globalThis, 'localStorage')!;
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get: () => (refusing as { localStorage: Storage }).localStorage,
    });
    try {
      const adapter = createRuntimeAdapter({ kind: 'web' });
      await adapter.cache.set('k', 'v');
      expect(await adapter.cache.get('k')).toBe('v');
      expect(await createRuntimeAdapter({ kind: 'web' }).cache.get('k')).toBeNull();
    } finally {
      Object.defineProperty(globalThis, 'localStorage', descriptor);
    }
  });

  test('inside the host without a store facility the browser choice takes over', async () => {
    vi.stubGlobal('indexedDB', undefined);
    const adapter = createRuntimeAdapter({ kind: 'native' });
    await adapter.cache.set('k', 'v');
    expect(localStorage.getItem('velmo.desktop:k')).toBe('v');
  });

  test('inside the host the store file is opened by name and used', async () => {
    const store = new MemoryCacheAdapter();
    const openCacheStore = vi.fn(async () => store);
    installHostRuntimeServices({ openCacheStore });
    const adapter = createRuntimeAdapter({ kind: 'native' });
    await adapter.cache.set('k', 'v');
    expect(openCacheStore).toHaveBeenCalledWith('velmo-desktop-cache.json');
    expect(await store.get('k')).toBe('v');
    createRuntimeAdapter({ kind: 'native', storeFilename: 'other.json' });
    expect(openCacheStore).toHaveBeenLastCalledWith('other.json');
  });

  test('a store that cannot be opened falls back silently', async () => {
    vi.stubGlobal('indexedDB', undefined);
    installHostRuntimeServices({
      openCacheStore: async () => {
        throw new Error('store file unreadable');
      },
    });
    const adapter = createRuntimeAdapter({ kind: 'native' });
    await adapter.cache.set('k', 'v');
    expect(localStorage.getItem('velmo.desktop:k')).toBe('v');
  });

  test('options replace the defaults', async () => {
    const cache = new MemoryCacheAdapter();
    const fetch = vi.fn(async () => new Response('ok'));
    const adapter = createRuntimeAdapter({ kind: 'native', cache, fetch, now: () => 42 });
    expect(adapter).toMatchObject({ kind: 'native', cache, fetch });
    expect(adapter.now()).toBe(42);
  });

  test('the default fetch is the page fetch in a browser and nativeAwareFetch in the host', async () => {
    const pageFetch = vi.fn(async () => new Response('page'));
    vi.stubGlobal('fetch', pageFetch);
    await createRuntimeAdapter({ kind: 'web' }).fetch('https://cdn.velmo.test/a.json');
    expect(pageFetch).toHaveBeenCalledOnce();
    expect(createRuntimeAdapter({ kind: 'native' }).fetch).toBe(nativeAwareFetch);
  });

  test('without any fetch the adapter cannot be built', () => {
    vi.stubGlobal('fetch', undefined);
    expect(failure(() => createRuntimeAdapter({ kind: 'web' }))).toMatchObject({
      code: 'invalid_configuration',
      message: '当前环境不支持网络请求',
    });
  });

  test('online flag, true where there is none', () => {
    const adapter = createRuntimeAdapter({ kind: 'web' });
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    expect(adapter.isOnline()).toBe(false);
    vi.stubGlobal('navigator', undefined);
    expect(adapter.isOnline()).toBe(true);
  });
});

describe('openExternal', () => {
  test.for([
    'ftp://files.velmo.test/a.pdf',
    'https://user:pw@www.velmo.test/',
    'https://user@www.velmo.test/',
    'javascript:alert(1)',
    'mailto:a@velmo.test',
    'www.velmo.test',
  ])('refuses %s', async (url) => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    expect(await rejection(openExternal(url, 'web'))).toMatchObject({
      code: 'untrusted_url',
      message: '外部链接无效',
    });
    expect(open).not.toHaveBeenCalled();
  });

  test('in a browser opens a new tab without opener or referrer', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternal('https://www.velmo.test/about', 'web');
    expect(open).toHaveBeenCalledWith(
      'https://www.velmo.test/about',
      '_blank',
      'noopener,noreferrer',
    );
  });

  test('in a browser without a window it reports that links cannot be opened', async () => {
    vi.stubGlobal('window', undefined);
    expect(await rejection(openExternal('https://www.velmo.test/', 'web'))).toMatchObject({
      code: 'service_unavailable',
      message: '当前环境无法打开外部链接',
    });
  });

  test('inside the host the system browser opens it, or the opener is reported missing', async () => {
    const open = vi.spyOn(window, 'open');
    expect(await rejection(openExternal('https://www.velmo.test/', 'native'))).toMatchObject({
      code: 'service_unavailable',
      message: '外部链接组件不可用',
    });
    const openUrl = vi.fn(async () => undefined);
    installHostRuntimeServices({ openUrl });
    await createRuntimeAdapter({ kind: 'native', cache: new MemoryCacheAdapter() }).openExternal(
      'https://www.velmo.test/',
    );
    expect(openUrl).toHaveBeenCalledWith('https://www.velmo.test/');
    expect(open).not.toHaveBeenCalled();
  });
});

describe('toWebviewUrl', () => {
  test.for([
    'https://cdn.velmo.test/a.mp4',
    'data:text/plain,x',
    'blob:http://localhost/1',
    'velmo+x.y-z:/p',
  ])('%s is unchanged in both kinds', (value) => {
    expect(toWebviewUrl(value, 'web')).toBe(value);
    expect(toWebviewUrl(value, 'native')).toBe(value);
  });

  test('local paths: unchanged in a browser, converted by the host', () => {
    expect(toWebviewUrl('/Users/a/Movies/film.mp4', 'web')).toBe('/Users/a/Movies/film.mp4');
    expect(failure(() => toWebviewUrl('/Users/a/Movies/film.mp4', 'native'))).toMatchObject({
      code: 'service_unavailable',
    });
    installHostRuntimeServices({
      convertFilePath: (path) => `asset://localhost/${encodeURIComponent(path)}`,
    });
    expect(toWebviewUrl('/Users/a/film.mp4', 'native')).toBe(
      'asset://localhost/%2FUsers%2Fa%2Ffilm.mp4',
    );
    // A scheme starts with a letter: this is a path.
    expect(toWebviewUrl('1x:/a', 'native')).toBe('asset://localhost/1x%3A%2Fa');
  });
});
