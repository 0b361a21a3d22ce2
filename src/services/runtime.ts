/**
 * Where the interface runs and how it reaches the outside: host detection, the one outgoing HTTP
 * entry point, the asynchronous string cache, external links and local file addresses.
 *
 * The plain-browser half lives here in full. The desktop host's half (its HTTP client, its
 * key-value store file and its URL opener and path conversion) reaches this module through
 * `installHostRuntimeServices`; an operation the host has not installed fails as unavailable,
 * and the store falls back to the browser cache choice.
 */
import { ServiceError } from './errors';
import { isDesktopBridgePresent } from './hostBridge';

export type RuntimeKind = 'native' | 'web';

/** Checked on every call: the bridge may appear after this module was loaded. */
export function detectRuntimeKind(): RuntimeKind {
  return isDesktopBridgePresent() ? 'native' : 'web';
}

export type FetchFunction = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

export interface CacheAdapter {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

/** The desktop host's operations, as the host bridge module provides them. */
export interface HostRuntimeServices {
  /** The host's HTTP client: method, URL, headers and body; redirects followed. */
  readonly fetch?: (input: string | Request, init?: RequestInit) => Promise<Response>;
  /** Opens the host's key-value store file as a cache ("velmo.desktop:" keys, saved on change). */
  readonly openCacheStore?: (filename: string) => Promise<CacheAdapter>;
  /** Opens the address in the system's default browser. */
  readonly openUrl?: (url: string) => Promise<void>;
  /** Turns a local file path into an address the web view may load. */
  readonly convertFilePath?: (path: string) => string;
}

let hostServices: HostRuntimeServices = {};

/** Called once by the host bridge module when the page runs inside the desktop host. */
export function installHostRuntimeServices(services: HostRuntimeServices): void {
  hostServices = { ...services };
}

/**
 * The interface's HTTP entry point. In a browser it is the page's own fetch; inside the host the
 * host's client carries the request (browser request modes have no effect there, and callers that
 * care about redirects check the final URL).
 */
export async function nativeAwareFetch(
  input: RequestInfo | URL,
  init?: RequestInit,
): Promise<Response> {
  if (detectRuntimeKind() === 'web') return globalThis.fetch(input, init);
  const hostFetch = hostServices.fetch;
  if (hostFetch === undefined) {
    throw new ServiceError('service_unavailable', '桌面端网络组件不可用');
  }
  return hostFetch(input instanceof URL ? input.href : input, init);
}

export const CACHE_KEY_PREFIX = 'velmo.desktop:';
export const INDEXED_DB_NAME = 'velmo-desktop-cache';
export const INDEXED_DB_VERSION = 1;
export const INDEXED_DB_STORE = 'entries';
export const DEFAULT_STORE_FILENAME = 'velmo-desktop-cache.json';

export class MemoryCacheAdapter implements CacheAdapter {
  readonly #entries = new Map<string, string>();

  async get(key: string): Promise<string | null> {
    return this.#entries.get(key) ?? null;
  }

  async set(key: string, value: string): Promise<void> {
    this.#entries.set(key, value);
  }

  async remove(key: string): Promise<void> {
    this.#entries.delete(key);
  }
}

/** The web view's local storage. Reads never fail (null instead); only writes report errors. */
export class WebStorageCacheAdapter implements CacheAdapter {
  readonly #storage: Storage;

  constructor(storage: Storage) {
    this.#storage = storage;
  }

  async get(key: string): Promise<string | null> {
    try {
      return this.#storage.getItem(CACHE_KEY_PREFIX + key);
    } catch {
      return null;
    }
  }

  async set(key: string, value: string): Promise<void> {
    try {
      this.#storage.setItem(CACHE_KEY_PREFIX + key, value);
    } catch (error) {
      throw new ServiceError('service_unavailable', '无法写入本地缓存', { cause: error });
    }
  }

  async remove(key: string): Promise<void> {
    try {
      this.#storage.removeItem(CACHE_KEY_PREFIX + key);
    } catch {
      // A value that cannot be removed is stale at worst; the caller cannot do better.
    }
  }
}

/** The web view's indexed database; one connection per adapter, shared by its operations. */
export class IndexedDbCacheAdapter implements CacheAdapter {
  readonly #factory: IDBFactory;
  #database: Promise<IDBDatabase> | null = null;

  constructor(factory: IDBFactory) {
    this.#factory = factory;
  }

  async get(key: string): Promise<string | null> {
    const database = await this.#open();
    return new Promise<string | null>((resolve, reject) => {
      const transaction = database.transaction(INDEXED_DB_STORE, 'readonly');
      const request = transaction.objectStore(INDEXED_DB_STORE).get(key);
      request.onsuccess = () => resolve(typeof request.result === 'string' ? request.result : null);
      transaction.onerror = () => reject(new Error('IndexedDB failed', { cause: request.error }));
      transaction.onabort = () => reject(new Error('IndexedDB aborted'));
    });
  }

  set(key: string, value: string): Promise<void> {
    return this.#write((store) => store.put(value, key));
  }

  remove(key: string): Promise<void> {
    return this.#write((store) => store.delete(key));
  }

  /** Settles when the transaction has completed, not merely when the request succeeded. */
  async #write(operation: (store: IDBObjectStore) => IDBRequest): Promise<void> {
    const database = await this.#open();
    return new Promise<void>((resolve, reject) => {
      const transaction = database.transaction(INDEXED_DB_STORE, 'readwrite');
      const request = operation(transaction.objectStore(INDEXED_DB_STORE));
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(new Error('IndexedDB failed', { cause: request.error }));
      transaction.onabort = () => reject(new Error('IndexedDB aborted'));
    });
  }

  #open(): Promise<IDBDatabase> {
    if (this.#database === null) {
      const opening = new Promise<IDBDatabase>((resolve, reject) => {
        let refused = false;
        const request = this.#factory.open(INDEXED_DB_NAME, INDEXED_DB_VERSION);
        request.onupgradeneeded = () => {
          if (!request.result.objectStoreNames.contains(INDEXED_DB_STORE)) {
            request.result.createObjectStore(INDEXED_DB_STORE);
          }
        };
        request.onsuccess = () => {
          const database = request.result;
          // An open reported as blocked may still succeed later; nobody waits for it any more.
          if (refused) {
            database.close();
            return;
          }
          database.onversionchange = () => {
            database.close();
            this.#forget(opening);
          };
          database.onclose = () => this.#forget(opening);
          resolve(database);
        };
        request.onerror = () =>
          reject(new Error('IndexedDB open failed', { cause: request.error }));
        request.onblocked = () => {
          refused = true;
          reject(new Error('IndexedDB open blocked'));
        };
      });
      // A failed or lost connection is not remembered, so a later operation opens a new one.
      opening.catch(() => this.#forget(opening));
      this.#database = opening;
    }
    return this.#database;
  }

  #forget(connection: Promise<IDBDatabase>): void {
    if (this.#database === connection) this.#database = null;
  }
}

/** A primary store with a second one behind it for misses and failures. */
export class FallbackCacheAdapter implements CacheAdapter {
  readonly #primary: CacheAdapter;
  readonly #fallback: CacheAdapter;

  constructor(primary: CacheAdapter, fallback: CacheAdapter) {
    this.#primary = primary;
    this.#fallback = fallback;
  }

  async get(key: string): Promise<string | null> {
    try {
      const value = await this.#primary.get(key);
      if (value !== null) return value;
    } catch {
      // Read through to the fallback.
    }
    return this.#fallback.get(key);
  }

  async set(key: string, value: string): Promise<void> {
    try {
      await this.#primary.set(key, value);
      return;
    } catch {
      // The primary may still hold an older value, which reads would prefer to the new one.
      await this.#primary.remove(key).catch(() => undefined);
    }
    await this.#fallback.set(key, value);
  }

  async remove(key: string): Promise<void> {
    await Promise.allSettled([this.#primary.remove(key), this.#fallback.remove(key)]);
  }
}

/** A cache whose store is still being opened; every operation waits for it. */
class PendingCacheAdapter implements CacheAdapter {
  readonly #adapter: Promise<CacheAdapter>;

  constructor(adapter: Promise<CacheAdapter>) {
    this.#adapter = adapter;
  }

  async get(key: string): Promise<string | null> {
    return (await this.#adapter).get(key);
  }

  async set(key: string, value: string): Promise<void> {
    return (await this.#adapter).set(key, value);
  }

  async remove(key: string): Promise<void> {
    return (await this.#adapter).remove(key);
  }
}

function reachableLocalStorage(): Storage | null {
  try {
    const storage = globalThis.localStorage;
    if (storage === undefined || storage === null) return null;
    void storage.length; // Refused access throws here, not only on first use.
    return storage;
  } catch {
    return null;
  }
}

function availableIndexedDb(): IDBFactory | null {
  try {
    return globalThis.indexedDB ?? null;
  } catch {
    return null;
  }
}

/** Memory, else local storage; with an indexed database in front of either when there is one. */
export function browserCacheAdapter(): CacheAdapter {
  const storage = reachableLocalStorage();
  const base: CacheAdapter =
    storage === null ? new MemoryCacheAdapter() : new WebStorageCacheAdapter(storage);
  const indexedDb = availableIndexedDb();
  return indexedDb === null
    ? base
    : new FallbackCacheAdapter(new IndexedDbCacheAdapter(indexedDb), base);
}

async function openNativeCacheStore(filename: string): Promise<CacheAdapter> {
  const open = hostServices.openCacheStore;
  if (open === undefined) {
    throw new ServiceError('service_unavailable', '桌面端本地存储组件不可用');
  }
  return open(filename);
}

const URL_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

/** An address the web view may load for a local path; values with a scheme pass unchanged. */
export function toWebviewUrl(path: string, kind: RuntimeKind = detectRuntimeKind()): string {
  if (URL_SCHEME.test(path) || kind === 'web') return path;
  const convert = hostServices.convertFilePath;
  if (convert === undefined) {
    throw new ServiceError('service_unavailable', '桌面端资源转换接口不可用');
  }
  return convert(path);
}

function externalUrl(text: string): URL {
  let url: URL;
  try {
    url = new URL(text);
  } catch (error) {
    throw new ServiceError('untrusted_url', '外部链接无效', { cause: error });
  }
  if (
    (url.protocol !== 'http:' && url.protocol !== 'https:') ||
    url.username !== '' ||
    url.password !== ''
  ) {
    throw new ServiceError('untrusted_url', '外部链接无效');
  }
  return url;
}

/** Opens an http(s) link outside the interface: the default browser, or a new tab in a browser. */
export async function openExternal(
  text: string,
  kind: RuntimeKind = detectRuntimeKind(),
): Promise<void> {
  const url = externalUrl(text);
  if (kind === 'native') {
    const openUrl = hostServices.openUrl;
    if (openUrl === undefined) throw new ServiceError('service_unavailable', '外部链接组件不可用');
    await openUrl(url.href);
    return;
  }
  const view = globalThis.window;
  if (view === undefined || typeof view.open !== 'function') {
    throw new ServiceError('service_unavailable', '当前环境无法打开外部链接');
  }
  // With "noopener" no handle comes back; that is not a failure.
  view.open(url.href, '_blank', 'noopener,noreferrer');
}

/**
 * Hands an address of the system (such as a settings pane) to the desktop host's URL opener,
 * whose allow-list decides; outside the host there is no such opener.
 */
export async function openHostAddress(url: string): Promise<void> {
  const openUrl = hostServices.openUrl;
  if (detectRuntimeKind() !== 'native' || openUrl === undefined) {
    throw new ServiceError('service_unavailable', '外部链接组件不可用');
  }
  await openUrl(url);
}

export interface RuntimeAdapter {
  readonly kind: RuntimeKind;
  readonly cache: CacheAdapter;
  readonly fetch: FetchFunction;
  now(): number;
  /** The web view's online flag; true where there is none. */
  isOnline(): boolean;
  openExternal(url: string): Promise<void>;
  toWebviewUrl(path: string): string;
}

export interface RuntimeAdapterOptions {
  readonly kind?: RuntimeKind;
  readonly cache?: CacheAdapter;
  readonly fetch?: FetchFunction;
  readonly now?: () => number;
  readonly storeFilename?: string;
}

function pageFetch(): FetchFunction | undefined {
  const platformFetch = globalThis.fetch as FetchFunction | undefined;
  return typeof platformFetch === 'function' ? platformFetch.bind(globalThis) : undefined;
}

/** Builds one consumer's adapter; each consumer keeps its own for the life of the page. */
export function createRuntimeAdapter(options: RuntimeAdapterOptions = {}): RuntimeAdapter {
  const kind = options.kind ?? detectRuntimeKind();
  const fetch = options.fetch ?? (kind === 'native' ? nativeAwareFetch : pageFetch());
  if (typeof fetch !== 'function') {
    throw new ServiceError('invalid_configuration', '当前环境不支持网络请求');
  }

  let cache = options.cache;
  if (cache === undefined) {
    cache =
      kind === 'native'
        ? new PendingCacheAdapter(
            openNativeCacheStore(options.storeFilename ?? DEFAULT_STORE_FILENAME).catch(() =>
              browserCacheAdapter(),
            ),
          )
        : browserCacheAdapter();
  }

  return {
    kind,
    cache,
    fetch,
    now: options.now ?? (() => Date.now()),
    isOnline() {
      const online = globalThis.navigator?.onLine;
      return typeof online === 'boolean' ? online : true;
    },
    openExternal: (url) => openExternal(url, kind),
    toWebviewUrl: (path) => toWebviewUrl(path, kind),
  };
}
