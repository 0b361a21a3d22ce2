/**
 * The client of the content service: the manifest and module requests, validation, the persistent
 * (public) and in-memory (member) records, progressive display with background revalidation,
 * withdrawal and denial, the events that tell views about revisions, and the fallback to the
 * carried copies for modules the service has never delivered.
 */
import {
  APP_SESSION_CHANGE_EVENT,
  authenticatedAppFetch,
  currentAppSession,
  velmoAppApiUrl,
} from './appAuth';
import type { AppSession } from './appSession';
import { createRequestAbortContext, readResponseText } from './http';
import {
  createRuntimeAdapter,
  MemoryCacheAdapter,
  type CacheAdapter,
  type FetchFunction,
} from './runtime';
import { isJsonObject } from './validation';

export const CONTENT_MODULE_KEYS = [
  'products',
  'case-gallery',
  'case-videos',
  'videos',
  'ai-learning',
  'factory-recordings',
  'legacy-cases',
  'documents',
  'brand',
  'showroom',
] as const;
export type ContentModuleKey = (typeof CONTENT_MODULE_KEYS)[number];

export type ContentScope = 'public' | 'member';
export type ContentRevision = string | number;
export type ContentSource = 'network' | 'cache' | 'stale-cache' | 'fallback';

export interface ContentLoadResult<T> {
  readonly data: T;
  readonly source: ContentSource;
  readonly revision?: ContentRevision;
}

export interface ContentLoadOptions<T> {
  readonly scope?: ContentScope;
  readonly fallback?: () => T | Promise<T>;
  readonly forceRefresh?: boolean;
  readonly progressive?: boolean;
}

export type ContentModuleEventType = 'updated' | 'validated' | 'refresh-error' | 'access-denied';

export interface ContentModuleEvent {
  readonly module: ContentModuleKey;
  readonly scope: ContentScope;
  readonly type: ContentModuleEventType;
  readonly revision?: ContentRevision;
  readonly error?: Error;
}

export type ContentDecoder<T> = (data: unknown) => T;
export type ContentModuleListener = (event: ContentModuleEvent) => void;

/** Content this principal may not see (withdrawn, denied or a changed sign-in). */
export class ContentAccessError extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = 'ContentAccessError';
  }
}

export const CONTENT_MESSAGES = {
  signInAgain: '请重新登录后查看内部资料',
  principalChanged: '登录状态已变化，内部资料已关闭',
  forbidden: '没有查看此内容的权限',
  manifestUnavailable: '云端内容清单暂时不可用',
  moduleUnavailable: '云端栏目暂时不可用',
  withdrawn: '该栏目当前未开放',
  notMigrated: '该栏目尚未迁移到内容服务',
  tooLarge: '内容文件超过允许大小',
  empty: '内容响应为空',
  revisionMismatch: '栏目版本与清单不一致',
  notSynchronised: '暂未同步，正在显示上次内容',
  refreshUnavailable: '内容更新暂时不可用',
} as const;

const MANIFEST_TIMEOUT_MS = 20_000;
const MODULE_TIMEOUT_MS = 45_000;
const MANIFEST_BYTE_LIMIT = 64 * 1024;
const MODULE_BYTE_LIMIT = 8 * 1024 * 1024;
const GALLERY_BYTE_LIMIT = 40 * 1024 * 1024;
const REVISION_MAX_LENGTH = 128;
const DEFAULT_REVALIDATE_AFTER_MS = 30_000;

function moduleByteLimit(key: ContentModuleKey): number {
  return key === 'case-gallery' ? GALLERY_BYTE_LIMIT : MODULE_BYTE_LIMIT;
}

// ---- manifest -----------------------------------------------------------------------------

export interface ContentManifestEntry {
  readonly key: ContentModuleKey;
  readonly revision: ContentRevision;
  readonly itemCount: number;
  readonly byteSize: number;
  readonly etag?: string;
}

export interface ContentManifest {
  readonly schemaVersion: 1;
  readonly revision: ContentRevision;
  readonly publishedAt: number;
  readonly modules: readonly ContentManifestEntry[];
}

export function isContentRevision(value: unknown): value is ContentRevision {
  if (typeof value === 'string') return value.length >= 1 && value.length <= REVISION_MAX_LENGTH;
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

/** Revisions compare as text: the number 7 equals the text "7". */
export function sameRevision(a: ContentRevision, b: ContentRevision): boolean {
  return String(a) === String(b);
}

const isModuleKey = (value: unknown): value is ContentModuleKey =>
  (CONTENT_MODULE_KEYS as readonly unknown[]).includes(value);
const isCount = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

export function decodeContentManifest(value: unknown): ContentManifest {
  if (!isJsonObject(value)) throw new Error('内容格式无效');
  if (value.schemaVersion !== 1 || !Array.isArray(value.modules)) {
    throw new Error('内容清单格式无效');
  }
  if (value.modules.length > CONTENT_MODULE_KEYS.length) throw new Error('内容清单格式无效');
  if (!isContentRevision(value.revision)) throw new Error('内容版本无效');
  const publishedAt = value.publishedAt ?? 0;
  if (typeof publishedAt !== 'number' || !Number.isFinite(publishedAt)) {
    throw new Error('内容清单格式无效');
  }
  const seen = new Set<ContentModuleKey>();
  const modules = value.modules.map((entry): ContentManifestEntry => {
    if (
      !isJsonObject(entry) ||
      !isModuleKey(entry.key) ||
      !isCount(entry.itemCount) ||
      !isCount(entry.byteSize) ||
      (entry.etag !== undefined && entry.etag !== null && typeof entry.etag !== 'string')
    ) {
      throw new Error('内容栏目格式无效');
    }
    if (!isContentRevision(entry.revision)) throw new Error('内容版本无效');
    if (seen.has(entry.key)) throw new Error('内容栏目重复');
    seen.add(entry.key);
    return {
      key: entry.key,
      revision: entry.revision,
      itemCount: entry.itemCount,
      byteSize: entry.byteSize,
      ...(typeof entry.etag === 'string' ? { etag: entry.etag } : {}),
    };
  });
  return { schemaVersion: 1, revision: value.revision, publishedAt, modules };
}

// ---- stored records -----------------------------------------------------------------------

interface StoredRecord {
  readonly schemaVersion: 1;
  readonly module: ContentModuleKey;
  readonly revision: ContentRevision;
  readonly publishedAt: number;
  readonly data: unknown;
  readonly etag?: string;
}

/** A record in memory with its view models, one per decoder, so each keeps its identity. */
interface HeldRecord {
  readonly record: StoredRecord;
  readonly views: Map<ContentDecoder<unknown>, unknown>;
}

interface StoredReading {
  readonly held: HeldRecord | null;
  readonly deliveredBefore: boolean;
}

function parseStoredRecord(text: string, key: ContentModuleKey): StoredRecord | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (
    !isJsonObject(value) ||
    value.schemaVersion !== 1 ||
    value.module !== key ||
    !isContentRevision(value.revision) ||
    !('data' in value)
  ) {
    return null;
  }
  return {
    schemaVersion: 1,
    module: key,
    revision: value.revision,
    publishedAt: typeof value.publishedAt === 'number' ? value.publishedAt : 0,
    data: value.data,
    ...(typeof value.etag === 'string' ? { etag: value.etag } : {}),
  };
}

function viewOf<T>(held: HeldRecord, decoder: ContentDecoder<T>): T {
  if (held.views.has(decoder)) return held.views.get(decoder) as T;
  const view = decoder(held.record.data);
  held.views.set(decoder, view);
  return view;
}

// ---- the client ---------------------------------------------------------------------------

export interface ContentModuleClientOptions {
  /** The persistent store of public records and markers. */
  readonly cache: CacheAdapter;
  /** Public requests (no credentials). */
  readonly fetch: FetchFunction;
  /** Member requests (with the access token). */
  readonly memberFetch?: FetchFunction;
  /** The member principal ("tenant:dealer:user"), or null without a session. */
  readonly principal?: () => string | null;
  readonly apiUrl?: (path: string) => string;
  readonly now?: () => number;
  readonly revalidateAfterMs?: number;
}

interface Request {
  readonly key: ContentModuleKey;
  readonly scope: ContentScope;
  /** "public", or the member principal at the start of the load. */
  readonly principal: string;
  /** The member generation at the start of the load. */
  readonly generation: number;
  readonly forceRefresh: boolean;
}

const storageKey = (scope: ContentScope, principal: string, key: ContentModuleKey) =>
  `content-api-v1:${scope}:${principal}:${key}`;
const ACCEPTED = ':accepted';
const WITHDRAWN = ':withdrawn';

export class ContentModuleClient {
  readonly #cache: CacheAdapter;
  readonly #fetch: FetchFunction;
  readonly #memberFetch: FetchFunction;
  readonly #principal: () => string | null;
  readonly #apiUrl: (path: string) => string;
  readonly #now: () => number;
  readonly #revalidateAfterMs: number;

  readonly #held = new Map<string, HeldRecord>();
  readonly #denied = new Set<string>();
  readonly #stale = new Set<string>();
  readonly #lastRevalidation = new Map<string, number>();
  readonly #revalidating = new Set<string>();
  readonly #loads = new Map<string, Promise<ContentLoadResult<unknown>>>();
  readonly #manifests = new Map<string, Promise<ContentManifest>>();
  readonly #readings = new Map<string, Promise<StoredReading>>();
  readonly #listeners = new Set<ContentModuleListener>();
  readonly #decoderIds = new Map<ContentDecoder<unknown>, number>();
  /** Member denials that purged member content themselves: still reported to views. */
  readonly #denials = new WeakSet<Error>();
  #memberStore: CacheAdapter = new MemoryCacheAdapter();
  #memberGeneration = 0;

  constructor(options: ContentModuleClientOptions) {
    this.#cache = options.cache;
    this.#fetch = options.fetch;
    this.#memberFetch = options.memberFetch ?? authenticatedAppFetch;
    this.#principal = options.principal ?? (() => null);
    this.#apiUrl = options.apiUrl ?? velmoAppApiUrl;
    this.#now = options.now ?? (() => Date.now());
    this.#revalidateAfterMs = options.revalidateAfterMs ?? DEFAULT_REVALIDATE_AFTER_MS;
  }

  subscribe(listener: ContentModuleListener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  async load<T>(
    key: ContentModuleKey,
    decoder: ContentDecoder<T>,
    options: ContentLoadOptions<T> = {},
  ): Promise<ContentLoadResult<T>> {
    const scope = options.scope ?? 'public';
    let principal = 'public';
    if (scope === 'member') {
      const member = this.#principal();
      if (member === null) throw new ContentAccessError(CONTENT_MESSAGES.signInAgain);
      principal = member;
    }
    const request: Request = {
      key,
      scope,
      principal,
      generation: this.#memberGeneration,
      forceRefresh: options.forceRefresh ?? false,
    };
    if (scope === 'public' && options.progressive && !request.forceRefresh) {
      return this.#progressiveRead(request, decoder, options.fallback);
    }
    return this.#observedLoad(request, decoder, options.fallback);
  }

  /** Drops every member record and separates later member work from earlier work. */
  purgeMembers(): void {
    this.#memberGeneration += 1;
    for (const key of [...this.#held.keys()]) {
      if (key.startsWith('content-api-v1:member:')) this.#held.delete(key);
    }
    for (const key of [...this.#readings.keys()]) {
      if (key.startsWith('content-api-v1:member:')) this.#readings.delete(key);
    }
    this.#memberStore = new MemoryCacheAdapter();
  }

  #emit(event: ContentModuleEvent): void {
    for (const listener of [...this.#listeners]) {
      try {
        listener(event);
      } catch {
        // One view's failure never reaches the others or the load.
      }
    }
  }

  #memberChanged(request: Request): boolean {
    return (
      request.scope === 'member' &&
      (this.#memberGeneration !== request.generation || this.#principal() !== request.principal)
    );
  }

  #checkMember(request: Request): void {
    if (this.#memberChanged(request)) {
      throw new ContentAccessError(CONTENT_MESSAGES.principalChanged);
    }
  }

  #store(scope: ContentScope): CacheAdapter {
    return scope === 'public' ? this.#cache : this.#memberStore;
  }

  async #progressiveRead<T>(
    request: Request,
    decoder: ContentDecoder<T>,
    fallback: (() => T | Promise<T>) | undefined,
  ): Promise<ContentLoadResult<T>> {
    const key = storageKey('public', 'public', request.key);
    const { held } = await this.#readStored(request);
    if (held !== null) {
      let data: T | undefined;
      let decoded = false;
      try {
        data = viewOf(held, decoder);
        decoded = true;
      } catch {
        this.#held.delete(key);
      }
      if (decoded) {
        this.#revalidateInBackground(request, decoder, held.record.revision);
        return {
          data: data as T,
          source: this.#stale.has(key) ? 'stale-cache' : 'cache',
          revision: held.record.revision,
        };
      }
    }
    return this.#observedLoad(request, decoder, fallback);
  }

  #revalidateInBackground<T>(
    request: Request,
    decoder: ContentDecoder<T>,
    shown: ContentRevision,
  ): void {
    const key = storageKey('public', 'public', request.key);
    const last = this.#lastRevalidation.get(key);
    const now = this.#now();
    if (
      this.#revalidating.has(key) ||
      (last !== undefined && now - last < this.#revalidateAfterMs)
    ) {
      return;
    }
    this.#lastRevalidation.set(key, now);
    this.#revalidating.add(key);
    const base = { module: request.key, scope: request.scope } as const;
    this.#validatedLoad(request, decoder, undefined)
      .then(
        (result) => {
          if (result.source === 'stale-cache') {
            this.#stale.add(key);
            this.#emit({
              ...base,
              type: 'refresh-error',
              error: new Error(CONTENT_MESSAGES.notSynchronised),
            });
            return;
          }
          this.#stale.delete(key);
          const changed = result.revision !== undefined && !sameRevision(result.revision, shown);
          this.#emit({
            ...base,
            type: changed ? 'updated' : 'validated',
            ...(result.revision === undefined ? {} : { revision: result.revision }),
          });
        },
        (error: unknown) => {
          const failure =
            error instanceof Error ? error : new Error(CONTENT_MESSAGES.refreshUnavailable);
          this.#emit({
            ...base,
            type: error instanceof ContentAccessError ? 'access-denied' : 'refresh-error',
            error: failure,
          });
        },
      )
      .finally(() => this.#revalidating.delete(key));
  }

  async #observedLoad<T>(
    request: Request,
    decoder: ContentDecoder<T>,
    fallback: (() => T | Promise<T>) | undefined,
  ): Promise<ContentLoadResult<T>> {
    const base = { module: request.key, scope: request.scope } as const;
    let result: ContentLoadResult<T>;
    try {
      result = await this.#validatedLoad(request, decoder, fallback);
    } catch (error) {
      const ownPurge = this.#denials.has(error as Error) && this.#principal() === request.principal;
      if (error instanceof ContentAccessError && (ownPurge || !this.#memberChanged(request))) {
        this.#emit({ ...base, type: 'access-denied', error });
      }
      throw error;
    }
    if (this.#memberChanged(request)) return result;
    if (result.source === 'stale-cache') {
      if (request.scope === 'public') {
        this.#stale.add(storageKey('public', 'public', request.key));
      }
      this.#emit({
        ...base,
        type: 'refresh-error',
        error: new Error(CONTENT_MESSAGES.notSynchronised),
      });
    } else if (result.source !== 'fallback') {
      this.#emit({
        ...base,
        type: 'validated',
        ...(result.revision === undefined ? {} : { revision: result.revision }),
      });
    }
    return result;
  }

  #decoderId(decoder: ContentDecoder<unknown>): number {
    let id = this.#decoderIds.get(decoder);
    if (id === undefined) {
      id = this.#decoderIds.size;
      this.#decoderIds.set(decoder, id);
    }
    return id;
  }

  /** One running load per scope, principal, module, member generation and decoder. */
  #validatedLoad<T>(
    request: Request,
    decoder: ContentDecoder<T>,
    fallback: (() => T | Promise<T>) | undefined,
  ): Promise<ContentLoadResult<T>> {
    const flight = [
      request.scope,
      request.principal,
      request.key,
      request.scope === 'member' ? request.generation : '',
      this.#decoderId(decoder as ContentDecoder<unknown>),
    ].join('|');
    // A forced load asks afresh: a load that began earlier may have read an older manifest.
    const running = this.#loads.get(flight);
    if (running !== undefined && !request.forceRefresh) {
      return running as Promise<ContentLoadResult<T>>;
    }
    const load: Promise<ContentLoadResult<T>> = this.#runValidatedLoad(
      request,
      decoder,
      fallback,
    ).finally(() => {
      if (this.#loads.get(flight) === load) this.#loads.delete(flight);
    });
    this.#loads.set(flight, load as Promise<ContentLoadResult<unknown>>);
    return load;
  }

  async #runValidatedLoad<T>(
    request: Request,
    decoder: ContentDecoder<T>,
    fallback: (() => T | Promise<T>) | undefined,
  ): Promise<ContentLoadResult<T>> {
    const key = storageKey(request.scope, request.principal, request.key);
    const reading = await this.#readStored(request);
    let shown: { held: HeldRecord; data: T } | null = null;
    if (reading.held !== null) {
      try {
        shown = { held: reading.held, data: viewOf(reading.held, decoder) };
      } catch {
        shown = null; // an undecodable record counts as none; delivered-before stays
      }
    }
    const cached = (): ContentLoadResult<T> => {
      this.#stale.delete(key);
      return { data: shown!.data, source: 'cache', revision: shown!.held.record.revision };
    };

    try {
      this.#checkMember(request);
      const manifest = await this.#manifest(request);
      this.#checkMember(request);
      const entry = manifest.modules.find((module) => module.key === request.key);
      if (entry === undefined) {
        if (reading.deliveredBefore) throw new ContentAccessError(CONTENT_MESSAGES.withdrawn);
        throw new Error(CONTENT_MESSAGES.notMigrated);
      }
      const storedIsCurrent =
        shown !== null && sameRevision(shown.held.record.revision, entry.revision);
      if (storedIsCurrent && !request.forceRefresh) return cached();
      if (entry.byteSize > moduleByteLimit(request.key)) throw new Error(CONTENT_MESSAGES.tooLarge);

      const document = await this.#fetchModule(
        request,
        entry.revision,
        storedIsCurrent ? shown!.held.record.etag : undefined,
      );
      this.#checkMember(request);
      if (document === 'not-modified') {
        if (shown !== null) return cached();
        throw new Error(CONTENT_MESSAGES.moduleUnavailable);
      }
      const { body, etag } = document;
      if (
        !isJsonObject(body) ||
        body.schemaVersion !== 1 ||
        body.module !== request.key ||
        !isContentRevision(body.revision) ||
        !sameRevision(body.revision, entry.revision)
      ) {
        throw new Error(CONTENT_MESSAGES.revisionMismatch);
      }
      let data = decoder(body.data);
      // A forced reload of an unchanged revision keeps the view model the page already holds.
      if (shown !== null && sameRevision(shown.held.record.revision, entry.revision)) {
        data = shown.data;
      }
      const record: StoredRecord = {
        schemaVersion: 1,
        module: request.key,
        revision: body.revision,
        publishedAt:
          typeof body.publishedAt === 'number' && Number.isFinite(body.publishedAt)
            ? body.publishedAt
            : 0,
        data: body.data,
        ...((etag ?? entry.etag) === undefined ? {} : { etag: etag ?? entry.etag }),
      };
      await this.#accept(request, key, record, decoder, data);
      return { data, source: 'network', revision: record.revision };
    } catch (error) {
      return this.#failedLoad(request, key, error, shown, reading.deliveredBefore, fallback);
    }
  }

  async #accept<T>(
    request: Request,
    key: string,
    record: StoredRecord,
    decoder: ContentDecoder<T>,
    data: T,
  ): Promise<void> {
    const store = this.#store(request.scope);
    await store.set(key, JSON.stringify(record));
    await store.set(key + ACCEPTED, '1');
    if (request.scope === 'public') {
      await this.#cache.remove(key + WITHDRAWN).catch(() => undefined);
      this.#denied.delete(key);
      this.#stale.delete(key);
    }
    this.#checkMember(request);
    const held: HeldRecord = {
      record,
      views: new Map([[decoder as ContentDecoder<unknown>, data]]),
    };
    this.#held.set(key, held);
  }

  async #failedLoad<T>(
    request: Request,
    key: string,
    error: unknown,
    shown: { held: HeldRecord; data: T } | null,
    deliveredBefore: boolean,
    fallback: (() => T | Promise<T>) | undefined,
  ): Promise<ContentLoadResult<T>> {
    this.#checkMember(request);
    if (error instanceof ContentAccessError) {
      if (request.scope === 'member') {
        this.purgeMembers();
        this.#denials.add(error);
        throw error;
      }
      this.#held.delete(key);
      this.#denied.add(key);
      await Promise.allSettled([
        this.#cache.set(key + WITHDRAWN, '1'),
        this.#cache.set(key + ACCEPTED, '1'),
        this.#cache.remove(key),
      ]);
      throw error;
    }
    if (shown !== null) {
      return { data: shown.data, source: 'stale-cache', revision: shown.held.record.revision };
    }
    if (!deliveredBefore && fallback !== undefined) {
      return { data: await fallback(), source: 'fallback' };
    }
    throw error;
  }

  /** The stored record of a key (one read at a time per key) and whether it was delivered. */
  #readStored(request: Request): Promise<StoredReading> {
    const key = storageKey(request.scope, request.principal, request.key);
    const flight = `${key}|${request.scope === 'member' ? request.generation : ''}`;
    const running = this.#readings.get(flight);
    if (running !== undefined) return running;
    const reading = this.#runReadStored(request, key).finally(() => {
      if (this.#readings.get(flight) === reading) this.#readings.delete(flight);
    });
    this.#readings.set(flight, reading);
    return reading;
  }

  async #runReadStored(request: Request, key: string): Promise<StoredReading> {
    const isPublic = request.scope === 'public';
    if (isPublic && this.#denied.has(key)) return { held: null, deliveredBefore: true };
    const inMemory = this.#held.get(key);
    if (inMemory !== undefined) return { held: inMemory, deliveredBefore: true };

    const store = this.#store(request.scope);
    const read = (entry: string) => store.get(entry).catch(() => null);
    if (isPublic && (await read(key + WITHDRAWN)) === '1') {
      this.#denied.add(key);
      return { held: null, deliveredBefore: true };
    }
    const accepted = (await read(key + ACCEPTED)) === '1';
    const text = await read(key);
    const record = text === null ? null : parseStoredRecord(text, request.key);
    // A corrupt record is ignored, but never erases the acceptance marker: broken metadata cannot
    // bring the carried copy of removed content back.
    if (record === null) return { held: null, deliveredBefore: accepted };
    const held: HeldRecord = { record, views: new Map() };
    if (!this.#memberChanged(request)) this.#held.set(key, held);
    return { held, deliveredBefore: true };
  }

  #manifest(request: Request): Promise<ContentManifest> {
    const flight = `${request.scope}|${request.principal}|${request.scope === 'member' ? request.generation : ''}`;
    const running = this.#manifests.get(flight);
    if (running !== undefined && !request.forceRefresh) return running;
    const manifest: Promise<ContentManifest> = this.#fetchManifest(request).finally(() => {
      if (this.#manifests.get(flight) === manifest) this.#manifests.delete(flight);
    });
    this.#manifests.set(flight, manifest);
    return manifest;
  }

  async #fetchManifest(request: Request): Promise<ContentManifest> {
    const url = `${this.#apiUrl('content/manifest')}?scope=${request.scope}`;
    const answer = await this.#getJson(request, url, {}, MANIFEST_TIMEOUT_MS, MANIFEST_BYTE_LIMIT);
    if (answer.status === 304 || answer.body === undefined) {
      throw new Error(CONTENT_MESSAGES.manifestUnavailable);
    }
    return decodeContentManifest(answer.body);
  }

  async #fetchModule(
    request: Request,
    revision: ContentRevision,
    etag: string | undefined,
  ): Promise<'not-modified' | { body: unknown; etag: string | undefined }> {
    const query = new URLSearchParams({ revision: String(revision), scope: request.scope });
    const url = `${this.#apiUrl(`content/modules/${request.key}`)}?${query.toString()}`;
    const headers: Record<string, string> = etag === undefined ? {} : { 'If-None-Match': etag };
    const answer = await this.#getJson(
      request,
      url,
      headers,
      MODULE_TIMEOUT_MS,
      moduleByteLimit(request.key),
    );
    if (answer.status === 304) return 'not-modified';
    return { body: answer.body, etag: answer.etag };
  }

  /**
   * One GET of the content service. A 401 or 403 is a denial only for member requests: a public
   * request carries no credentials, so such an answer comes from something in between (a gateway,
   * a captive portal) and is an ordinary failure that keeps the stored copy.
   */
  async #getJson(
    request: Request,
    url: string,
    headers: Record<string, string>,
    timeoutMs: number,
    byteLimit: number,
  ): Promise<{ status: number; body?: unknown; etag?: string }> {
    const isManifest = url.includes('/content/manifest');
    const context = createRequestAbortContext(timeoutMs);
    try {
      const init: RequestInit = {
        method: 'GET',
        headers: { Accept: 'application/json', ...headers },
        cache: 'no-store',
        signal: context.signal,
      };
      const response =
        request.scope === 'member'
          ? await this.#memberFetch(url, init)
          : await this.#fetch(url, { ...init, credentials: 'omit' });
      if (response.status === 401 || response.status === 403) {
        await response.body?.cancel().catch(() => undefined);
        if (request.scope === 'member') throw new ContentAccessError(CONTENT_MESSAGES.forbidden);
        throw new Error(CONTENT_MESSAGES.forbidden);
      }
      if (response.status === 304) return { status: 304 };
      if (!response.ok) {
        await response.body?.cancel().catch(() => undefined);
        throw new Error(
          isManifest ? CONTENT_MESSAGES.manifestUnavailable : CONTENT_MESSAGES.moduleUnavailable,
        );
      }
      const text = await readResponseText(response, byteLimit).catch((error: unknown) => {
        if ((error as { code?: unknown }).code === 'response_too_large') {
          throw new Error(CONTENT_MESSAGES.tooLarge, { cause: error });
        }
        throw error;
      });
      if (text.trim() === '') throw new Error(CONTENT_MESSAGES.empty);
      let body: unknown;
      try {
        body = JSON.parse(text);
      } catch (error) {
        throw new Error('内容格式无效', { cause: error });
      }
      const etag = response.headers.get('etag') ?? undefined;
      return { status: response.status, body, ...(etag === undefined ? {} : { etag }) };
    } finally {
      context.cleanup();
    }
  }
}

// ---- the process-wide client --------------------------------------------------------------

let sharedClient: ContentModuleClient | null = null;
/** Subscriptions made before the client existed; each attaches itself once it does. */
const pendingSubscriptions = new Set<() => void>();

/** Tenant, dealer, user, sorted roles and sorted permissions: what decides member content. */
export function authorisationFingerprint(session: AppSession | null): string | null {
  if (session === null) return null;
  const { user } = session;
  return JSON.stringify([
    user.tenantId,
    user.dealerId,
    user.userId,
    [...(user.roles ?? [])].sort(),
    user.permissions === undefined ? null : [...user.permissions].sort(),
  ]);
}

/** The member principal: tenant id, dealer id and user id joined with ":". */
export function memberPrincipal(session: AppSession | null): string | null {
  if (session === null) return null;
  const { user } = session;
  return `${user.tenantId}:${user.dealerId}:${user.userId}`;
}

function createSharedClient(): ContentModuleClient {
  const runtime = createRuntimeAdapter();
  let fingerprint = authorisationFingerprint(currentAppSession());
  const principal = () => {
    const session = currentAppSession();
    const next = authorisationFingerprint(session);
    // A change seen here (before the change event arrived) purges as the event would.
    if (next !== fingerprint) {
      fingerprint = next;
      client.purgeMembers();
    }
    return memberPrincipal(session);
  };
  const client = new ContentModuleClient({
    cache: runtime.cache,
    fetch: runtime.fetch,
    principal,
    now: runtime.now,
  });
  globalThis.addEventListener?.(APP_SESSION_CHANGE_EVENT, () => void principal());
  return client;
}

export function getContentModuleClient(): ContentModuleClient {
  if (sharedClient === null) {
    sharedClient = createSharedClient();
    for (const attach of pendingSubscriptions) attach();
    pendingSubscriptions.clear();
  }
  return sharedClient;
}

export function loadContentModule<T>(
  key: ContentModuleKey,
  decoder: ContentDecoder<T>,
  options: ContentLoadOptions<T> = {},
): Promise<ContentLoadResult<T>> {
  return getContentModuleClient().load(key, decoder, options);
}

/** Safe before the client exists: the listener attaches when it is created. */
export function subscribeContentModules(listener: ContentModuleListener): () => void {
  if (sharedClient !== null) return sharedClient.subscribe(listener);
  let unsubscribe: (() => void) | null = null;
  const attach = () => {
    unsubscribe = sharedClient?.subscribe(listener) ?? null;
  };
  pendingSubscriptions.add(attach);
  return () => {
    pendingSubscriptions.delete(attach);
    unsubscribe?.();
  };
}
