/**
 * The release catalogs of the content CDN (the installation gallery and the case videos): their
 * formats and decoders, the repository that fetches, validates and caches one catalog, and the
 * process-wide pair that pages use, which prefers the content service's modules.
 */
import { loadContentModule, type ContentRevision } from './contentModules';
import { ServiceError } from './errors';
import { createRequestAbortContext, mapNetworkError, readResponseText } from './http';
import { createRuntimeAdapter, type CacheAdapter, type FetchFunction } from './runtime';
import {
  CASE_GALLERY_CATALOG_URL,
  CASE_VIDEO_CATALOG_URL,
  isTrustedCatalogUrl,
  trustedResourceUrl,
  VELMO_CONTENT_VERSION,
} from './trustedUrls';
import {
  isJsonObject,
  numberValue,
  rawStringValue,
  stringArrayValue,
  stringValue,
  type JsonObject,
} from './validation';

export type CatalogSource = 'network' | 'cache' | 'stale-cache';
export type CatalogLoadingStrategy = 'cache-first' | 'network-first';

export interface CatalogLoadResult<T> {
  readonly data: T;
  readonly source: CatalogSource;
  readonly cachedAt: Date;
  readonly etag?: string;
  readonly lastModified?: string;
}

export interface CatalogLoadOptions {
  readonly forceRefresh?: boolean;
  readonly signal?: AbortSignal;
}

const badCatalog = (message: string) => new ServiceError('bad_response', message);

// ---- the gallery catalog ------------------------------------------------------------------

export interface CaseGalleryCategory {
  readonly id: string;
  readonly parentId: string | null;
  readonly title: string;
  readonly path: readonly string[];
  readonly depth: number;
  readonly sortOrder: number;
  readonly sourceOrder: number;
  readonly directCount: number;
  readonly totalCount: number;
  readonly isLeaf: boolean;
  readonly iconKey: string;
}

export interface CaseGalleryItem {
  readonly id: string;
  readonly categoryId: string;
  readonly title: string;
  readonly sourceTitle: string;
  readonly breadcrumb: readonly string[];
  readonly sortOrder: number;
  readonly sourceOrder: number;
  readonly pixelWidth: number;
  readonly pixelHeight: number;
  readonly displayWidth: number;
  readonly displayHeight: number;
  readonly thumbnailWidth: number;
  readonly thumbnailHeight: number;
  readonly thumbnailUrl: string;
  readonly displayUrl: string;
  readonly originalUrl: string;
  readonly sha256: string;
  readonly sourceId: string;
}

export interface CaseGalleryCatalog {
  readonly schemaVersion: 1 | 2;
  readonly catalogVersion: string;
  readonly brand: string;
  readonly rootCategoryId: string;
  readonly featuredCategoryIds: readonly string[];
  readonly source: {
    readonly system: string;
    readonly branch: string;
    readonly categoryCount: number;
    readonly imageCount: number;
  };
  readonly categories: readonly CaseGalleryCategory[];
  readonly items: readonly CaseGalleryItem[];
}

const MAXIMUM_ENTRIES = 100_000;
const COUNT_RANGE = { integer: true, minimum: 0, maximum: 1_000_000 } as const;
const ORDER = { integer: true, minimum: 0 } as const;
const DIMENSION = { integer: true, minimum: 0, maximum: 100_000 } as const;
export const MANAGED_GALLERY_ROOT_ID = 'velmo-picture-root';
export const MANAGED_GALLERY_ROOT_TITLE = '全部图片';

function decodeCategory(value: unknown, index: number): CaseGalleryCategory {
  if (!isJsonObject(value)) throw badCatalog(`案例分类 ${index} 无效`);
  if (!('parentId' in value)) throw badCatalog(`响应字段 categories[${index}].parentId 缺失`);
  const parentId =
    value.parentId === null ? null : stringValue(value.parentId, 'parentId', { maxLength: 256 });
  let sourceOrder: number;
  if (value.sourceOrder === undefined || value.sourceOrder === null) {
    sourceOrder = index;
  } else if (value.sourceOrder === -1 && parentId === null) {
    sourceOrder = index;
  } else {
    sourceOrder = numberValue(value.sourceOrder, 'sourceOrder', ORDER);
  }
  return {
    id: stringValue(value.id, 'id', { maxLength: 256 }),
    parentId,
    title: stringValue(value.title, 'title', { maxLength: 1_024 }),
    path: stringArrayValue(value.path, 'path', { maximumItems: 32 }),
    depth: numberValue(value.depth, 'depth', { integer: true, minimum: 0, maximum: 64 }),
    sortOrder: numberValue(value.sortOrder, 'sortOrder', ORDER),
    sourceOrder,
    directCount: numberValue(value.directCount, 'directCount', COUNT_RANGE),
    totalCount: numberValue(value.totalCount, 'totalCount', COUNT_RANGE),
    isLeaf: booleanMember(value.isLeaf, 'isLeaf'),
    iconKey: rawStringValue(value.iconKey, 'iconKey', { maxLength: 256 }),
  };
}

function booleanMember(value: unknown, field: string): boolean {
  if (typeof value === 'boolean') return value;
  if (value === null || value === undefined) throw badCatalog(`响应字段 ${field} 缺失`);
  throw badCatalog(`响应字段 ${field} 类型无效`);
}

function galleryImageUrl(value: unknown, field: string, index: number): string {
  const text = stringValue(value, field, { maxLength: 2_048 });
  const url = trustedResourceUrl(text, 'case-gallery-image');
  if (url === null) throw new ServiceError('untrusted_url', `案例图片 ${index} 地址不可信`);
  return url.href;
}

function decodeItem(value: unknown, index: number): CaseGalleryItem {
  if (!isJsonObject(value)) throw badCatalog(`案例图片 ${index} 无效`);
  return {
    id: stringValue(value.id, 'id', { maxLength: 256 }),
    categoryId: stringValue(value.categoryId, 'categoryId', { maxLength: 256 }),
    title: stringValue(value.title, 'title', { maxLength: 2_048 }),
    sourceTitle: rawStringValue(value.sourceTitle, 'sourceTitle', { maxLength: 2_048 }),
    breadcrumb: stringArrayValue(value.breadcrumb, 'breadcrumb', { maximumItems: 32 }),
    sortOrder: numberValue(value.sortOrder, 'sortOrder', DIMENSION),
    sourceOrder: numberValue(value.sourceOrder, 'sourceOrder', DIMENSION),
    pixelWidth: numberValue(value.pixelWidth, 'pixelWidth', DIMENSION),
    pixelHeight: numberValue(value.pixelHeight, 'pixelHeight', DIMENSION),
    displayWidth: numberValue(value.displayWidth, 'displayWidth', DIMENSION),
    displayHeight: numberValue(value.displayHeight, 'displayHeight', DIMENSION),
    thumbnailWidth: numberValue(value.thumbnailWidth, 'thumbnailWidth', DIMENSION),
    thumbnailHeight: numberValue(value.thumbnailHeight, 'thumbnailHeight', DIMENSION),
    thumbnailUrl: galleryImageUrl(value.thumbnailUrl, 'thumbnailUrl', index),
    displayUrl: galleryImageUrl(value.displayUrl, 'displayUrl', index),
    originalUrl: galleryImageUrl(value.originalUrl, 'originalUrl', index),
    sha256: rawStringValue(value.sha256, 'sha256', { maxLength: 128 }),
    sourceId: rawStringValue(value.sourceId, 'sourceId', { maxLength: 256 }),
  };
}

/** The category tree: unique ids, one root without parent, every walk upwards ends at the root. */
function checkCategoryTree(
  categories: readonly CaseGalleryCategory[],
  rootId: string,
): Map<string, CaseGalleryCategory> {
  const byId = new Map<string, CaseGalleryCategory>();
  for (const category of categories) {
    if (byId.has(category.id)) throw badCatalog('案例目录包含重复分类');
    byId.set(category.id, category);
  }
  const root = byId.get(rootId);
  if (root === undefined || root.parentId !== null) throw badCatalog('案例目录根分类无效');
  for (const category of categories) {
    if (category.id !== rootId && (category.parentId === null || !byId.has(category.parentId))) {
      throw badCatalog('案例目录存在父级缺失的分类');
    }
  }
  // Categories already known to reach the root; each walk stops at the first of them.
  const reachesRoot = new Set<string>([rootId]);
  for (const category of categories) {
    const walk: string[] = [];
    const onWalk = new Set<string>();
    let current: CaseGalleryCategory | undefined = category;
    while (current !== undefined && !reachesRoot.has(current.id)) {
      if (onWalk.has(current.id)) throw badCatalog('案例目录存在循环分类');
      onWalk.add(current.id);
      walk.push(current.id);
      current = current.parentId === null ? undefined : byId.get(current.parentId);
    }
    if (current === undefined) throw badCatalog('案例分类未归入根目录');
    for (const id of walk) reachesRoot.add(id);
  }
  return byId;
}

function checkFeaturedIndex(
  catalog: Pick<CaseGalleryCatalog, 'rootCategoryId' | 'featuredCategoryIds' | 'categories'>,
  root: CaseGalleryCategory,
): void {
  const invalid = () => badCatalog('案例目录一级分类索引无效');
  if (
    catalog.rootCategoryId !== MANAGED_GALLERY_ROOT_ID ||
    root.title !== MANAGED_GALLERY_ROOT_TITLE
  ) {
    throw invalid();
  }
  const featured = new Set(catalog.featuredCategoryIds);
  if (featured.size !== catalog.featuredCategoryIds.length) throw invalid();
  let children = 0;
  for (const category of catalog.categories) {
    if (category.parentId !== root.id) continue;
    children += 1;
    if (!featured.has(category.id)) throw invalid();
  }
  if (children !== featured.size) throw invalid();
}

function limitedArray(value: unknown, field: string): unknown[] {
  if (!Array.isArray(value)) throw badCatalog(`响应字段 ${field} 类型无效`);
  if (value.length > MAXIMUM_ENTRIES) {
    throw new ServiceError('response_too_large', '案例目录项目过多');
  }
  return value;
}

export function decodeCaseGalleryCatalog(value: unknown): CaseGalleryCatalog {
  if (!isJsonObject(value)) throw badCatalog('案例目录格式无效');
  const schemaVersion = value.schemaVersion;
  if (schemaVersion !== 1 && schemaVersion !== 2) {
    throw new ServiceError('unsupported_schema', '案例目录版本暂不受支持');
  }
  const rawCategories = limitedArray(value.categories, 'categories');
  const rawItems = limitedArray(value.items, 'items');
  const categories = rawCategories.map(decodeCategory);
  const items = rawItems.map(decodeItem);
  const rootCategoryId = stringValue(value.rootCategoryId, 'rootCategoryId', { maxLength: 256 });
  const featuredCategoryIds = stringArrayValue(value.featuredCategoryIds, 'featuredCategoryIds', {
    optional: true,
    maximumItems: 10_000,
  });

  const byId = checkCategoryTree(categories, rootCategoryId);
  const itemIds = new Set<string>();
  for (const item of items) {
    if (itemIds.has(item.id)) throw badCatalog('案例目录包含重复图片');
    itemIds.add(item.id);
    if (!byId.has(item.categoryId)) throw badCatalog('案例图片所属分类不存在');
  }
  if (schemaVersion === 2) {
    checkFeaturedIndex(
      { rootCategoryId, featuredCategoryIds, categories },
      byId.get(rootCategoryId)!,
    );
  }

  if (!isJsonObject(value.source)) throw badCatalog('source 无效');
  const source = {
    system: stringValue(value.source.system, 'source.system', { maxLength: 256 }),
    branch: stringValue(value.source.branch, 'source.branch', { maxLength: 1_024 }),
    categoryCount: numberValue(value.source.categoryCount, 'source.categoryCount', COUNT_RANGE),
    imageCount: numberValue(value.source.imageCount, 'source.imageCount', COUNT_RANGE),
  };
  return {
    schemaVersion,
    catalogVersion: stringValue(value.catalogVersion, 'catalogVersion', { maxLength: 256 }),
    brand: stringValue(value.brand, 'brand', { maxLength: 128 }),
    rootCategoryId,
    featuredCategoryIds,
    source,
    categories,
    items,
  };
}

/** The content service's gallery module, which may also be empty (then only the root is left). */
export function decodeManagedCaseGallery(value: unknown): CaseGalleryCatalog {
  if (
    isJsonObject(value) &&
    Array.isArray(value.categories) &&
    value.categories.length === 0 &&
    Array.isArray(value.items) &&
    value.items.length === 0
  ) {
    return decodeCaseGalleryCatalog({
      ...value,
      schemaVersion: 2,
      rootCategoryId: MANAGED_GALLERY_ROOT_ID,
      featuredCategoryIds: [],
      categories: [
        {
          id: MANAGED_GALLERY_ROOT_ID,
          parentId: null,
          title: MANAGED_GALLERY_ROOT_TITLE,
          path: [],
          depth: 0,
          sortOrder: 0,
          sourceOrder: 0,
          directCount: 0,
          totalCount: 0,
          isLeaf: true,
          iconKey: '',
        },
      ],
      source: {
        ...(isJsonObject(value.source) ? value.source : {}),
        categoryCount: 0,
        imageCount: 0,
      },
    });
  }
  return decodeCaseGalleryCatalog(value);
}

// ---- the case video catalog ---------------------------------------------------------------

export interface CaseVideoCategory {
  readonly id: string;
  readonly title: string;
  readonly systemImage?: string;
  readonly sourceOrder: number;
  readonly count?: number;
}

export interface CaseVideoSourceRef {
  readonly source: string;
  readonly id: string;
}

export interface CaseVideoItem {
  readonly id: string;
  readonly title: string;
  readonly subtitle?: string;
  readonly duration?: string;
  readonly durationSeconds?: number;
  readonly categoryId: string;
  readonly coverUrl?: string;
  readonly videoUrl: string;
  readonly aspectRatio?: number;
  readonly pixelWidth?: number;
  readonly pixelHeight?: number;
  readonly sourceOrder: number;
  readonly createdAt?: string;
  readonly sourceRefs?: readonly CaseVideoSourceRef[];
}

export interface CaseVideoCatalog {
  readonly schemaVersion: 1 | 2;
  readonly catalogVersion?: string;
  readonly brand?: string;
  readonly categories: readonly CaseVideoCategory[];
  readonly videos: readonly CaseVideoItem[];
}

const isSafeCount = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
const isFiniteNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);

/** An optional text member: absent gives undefined; present but wrong fails the document. */
function optionalText(value: unknown, field: string, maxLength: number): string | undefined {
  if (value === undefined || value === null) return undefined;
  return rawStringValue(value, field, { maxLength });
}

const trimmedText = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

function decodeVideoCategories(rows: readonly unknown[]): CaseVideoCategory[] {
  const seen = new Set<string>();
  const categories: CaseVideoCategory[] = [];
  rows.forEach((row, index) => {
    if (!isJsonObject(row)) return;
    const id = trimmedText(row.id).slice(0, 256);
    const title = trimmedText(row.title).slice(0, 1_024);
    const systemImage = optionalText(row.systemImage, 'systemImage', 256);
    if (id === '' || title === '' || seen.has(id)) return;
    seen.add(id);
    const order = row.sourceOrder ?? row.order;
    categories.push({
      id,
      title,
      ...(systemImage === undefined ? {} : { systemImage }),
      sourceOrder: isSafeCount(order) ? order : index,
      ...(isSafeCount(row.count) ? { count: row.count } : {}),
    });
  });
  return categories;
}

function caseVideoUrl(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  return trustedResourceUrl(value, 'case-video')?.href;
}

function decodeVideoRow(
  row: JsonObject,
  index: number,
  categoryIds: ReadonlySet<string>,
): CaseVideoItem | null {
  // Optional texts are checked first: a bad one fails the document, not only the row.
  const subtitle = optionalText(row.subtitle, 'subtitle', 2_048);
  const duration = optionalText(row.duration, 'duration', 64);
  const createdAt = optionalText(row.createdAt, 'createdAt', 128);
  const id = trimmedText(row.id);
  const title = trimmedText(row.title);
  if (id === '' || title === '' || id.length > 256 || title.length > 2_048) return null;
  const categoryId = trimmedText(row.categoryId ?? row.categoryID);
  if (!categoryIds.has(categoryId)) return null;
  const videoUrl = caseVideoUrl(row.videoUrl ?? row.remoteURL);
  if (videoUrl === undefined) return null;
  const coverUrl = caseVideoUrl(row.coverUrl ?? row.coverURL);
  const sourceRefs = Array.isArray(row.sourceRefs)
    ? row.sourceRefs
        .filter(
          (ref): ref is { source: string; id: string } =>
            isJsonObject(ref) && typeof ref.source === 'string' && typeof ref.id === 'string',
        )
        .map((ref) => ({ source: ref.source.slice(0, 256), id: ref.id.slice(0, 256) }))
    : undefined;
  return {
    id,
    title,
    ...(subtitle === undefined ? {} : { subtitle }),
    ...(duration === undefined ? {} : { duration }),
    ...(isFiniteNumber(row.durationSeconds) && row.durationSeconds >= 0
      ? { durationSeconds: row.durationSeconds }
      : {}),
    categoryId,
    ...(coverUrl === undefined ? {} : { coverUrl }),
    videoUrl,
    ...(isFiniteNumber(row.aspectRatio) && row.aspectRatio > 0
      ? { aspectRatio: row.aspectRatio }
      : {}),
    ...(isSafeCount(row.pixelWidth) ? { pixelWidth: row.pixelWidth } : {}),
    ...(isSafeCount(row.pixelHeight) ? { pixelHeight: row.pixelHeight } : {}),
    sourceOrder: isSafeCount(row.sourceOrder) ? row.sourceOrder : index,
    ...(createdAt === undefined ? {} : { createdAt }),
    ...(sourceRefs === undefined ? {} : { sourceRefs }),
  };
}

const chineseOrder = new Intl.Collator('zh-Hans-CN');
const bySourceOrder = (
  a: { sourceOrder: number; title: string },
  b: { sourceOrder: number; title: string },
) => a.sourceOrder - b.sourceOrder || chineseOrder.compare(a.title, b.title);

/** Lenient per row (bad rows are skipped), strict per document. */
export function decodeCaseVideoCatalog(value: unknown): CaseVideoCatalog {
  if (!isJsonObject(value)) throw badCatalog('案例视频目录格式无效');
  const schemaVersion = value.schemaVersion;
  if (schemaVersion !== 1 && schemaVersion !== 2) {
    throw new ServiceError('unsupported_schema', '案例视频目录版本暂不受支持');
  }
  if (!Array.isArray(value.categories)) throw badCatalog('响应字段 categories 类型无效');
  if (!Array.isArray(value.videos)) throw badCatalog('响应字段 videos 类型无效');
  if (value.videos.length > MAXIMUM_ENTRIES) {
    throw new ServiceError('response_too_large', '案例视频目录项目过多');
  }
  const catalogVersion = optionalText(value.catalogVersion, 'catalogVersion', 256);
  const brand = optionalText(value.brand, 'brand', 128);
  const categories = decodeVideoCategories(value.categories);
  const categoryIds = new Set(categories.map((category) => category.id));
  const seen = new Set<string>();
  const videos: CaseVideoItem[] = [];
  value.videos.forEach((row, index) => {
    if (!isJsonObject(row)) return;
    const video = decodeVideoRow(row, index, categoryIds);
    if (video === null || seen.has(video.id)) return;
    seen.add(video.id);
    videos.push(video);
  });
  if (videos.length === 0) throw badCatalog('案例视频目录中没有可播放内容');
  return {
    schemaVersion,
    ...(catalogVersion === undefined ? {} : { catalogVersion }),
    ...(brand === undefined ? {} : { brand }),
    categories: categories.sort(bySourceOrder),
    videos: videos.sort(bySourceOrder),
  };
}

// ---- the repository -----------------------------------------------------------------------

const CATALOG_UNAVAILABLE = '远程目录暂时无法载入';
const HEADER_MAX_LENGTH = 2_048;
const DEFAULT_MAXIMUM_BYTES = 8 * 1024 * 1024;
const DEFAULT_TIMEOUT_MS = 45_000;

export interface RemoteCatalogRepositoryOptions<T> {
  readonly url: string;
  readonly cacheKey: string;
  readonly cache: CacheAdapter;
  readonly decode: (value: unknown) => T;
  readonly fetch?: FetchFunction;
  readonly now?: () => number;
  readonly maximumBytes?: number;
  readonly timeoutMs?: number;
  readonly maximumCacheAgeMs?: number;
  readonly strategy?: CatalogLoadingStrategy;
}

interface CatalogRecord {
  readonly recordVersion: 1;
  readonly url: string;
  readonly cachedAt: string;
  readonly payload: string;
  readonly etag?: string;
  readonly lastModified?: string;
}

interface CachedCatalog<T> {
  readonly record: CatalogRecord;
  readonly data: T;
}

/** A decoded record with the stored text it came from (absent for a fresh download). */
interface DecodedRecord<T> extends CachedCatalog<T> {
  readonly text?: string;
}

function headerValue(response: Response, name: string): string | undefined {
  const value = response.headers.get(name)?.trim();
  return value !== undefined && value.length >= 1 && value.length <= HEADER_MAX_LENGTH
    ? value
    : undefined;
}

function isJsonMediaType(contentType: string): boolean {
  const mediaType = contentType.split(';', 1)[0].trim().toLowerCase();
  return mediaType === 'application/json' || mediaType.endsWith('+json');
}

function platformFetch(): FetchFunction | undefined {
  return typeof globalThis.fetch === 'function' ? globalThis.fetch.bind(globalThis) : undefined;
}

export class RemoteCatalogRepository<T> {
  readonly #url: string;
  readonly #cacheKey: string;
  readonly #cache: CacheAdapter;
  readonly #decode: (value: unknown) => T;
  readonly #fetch: FetchFunction;
  readonly #now: () => number;
  readonly #maximumBytes: number;
  readonly #timeoutMs: number;
  readonly #maximumCacheAgeMs: number;
  readonly #strategy: CatalogLoadingStrategy;
  #sharedLoad: Promise<CatalogLoadResult<T>> | null = null;
  /** The last record read or written, decoded: an unchanged payload is never decoded twice. */
  #memo: DecodedRecord<T> | null = null;

  constructor(options: RemoteCatalogRepositoryOptions<T>) {
    if (!isTrustedCatalogUrl(options.url)) {
      throw new ServiceError('untrusted_url', '远程目录地址不在可信范围内');
    }
    const maximumBytes = options.maximumBytes ?? DEFAULT_MAXIMUM_BYTES;
    const timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
    if (
      !Number.isSafeInteger(maximumBytes) ||
      maximumBytes <= 0 ||
      !Number.isFinite(timeoutMs) ||
      timeoutMs <= 0
    ) {
      throw new ServiceError('invalid_configuration', '目录大小限制无效');
    }
    const fetch = options.fetch ?? platformFetch();
    if (fetch === undefined) {
      throw new ServiceError('invalid_configuration', '当前环境不支持网络请求');
    }
    this.#url = options.url;
    this.#cacheKey = `catalog:${options.cacheKey}`;
    this.#cache = options.cache;
    this.#decode = options.decode;
    this.#fetch = fetch;
    this.#now = options.now ?? (() => Date.now());
    this.#maximumBytes = maximumBytes;
    this.#timeoutMs = timeoutMs;
    this.#maximumCacheAgeMs = options.maximumCacheAgeMs ?? Number.POSITIVE_INFINITY;
    this.#strategy = options.strategy ?? 'cache-first';
  }

  /** Loads without a signal share one running operation; one with a signal runs by itself. */
  load(options: CatalogLoadOptions = {}): Promise<CatalogLoadResult<T>> {
    if (options.signal !== undefined) return this.#loadOnce(options);
    if (this.#sharedLoad === null) {
      this.#sharedLoad = this.#loadOnce(options).finally(() => {
        this.#sharedLoad = null;
      });
    }
    return this.#sharedLoad;
  }

  async invalidate(): Promise<void> {
    this.#memo = null;
    await this.#cache.remove(this.#cacheKey);
  }

  async #loadOnce(options: CatalogLoadOptions): Promise<CatalogLoadResult<T>> {
    const cached = await this.#readCached();
    if (cached !== null && !options.forceRefresh && this.#strategy === 'cache-first') {
      const age = Math.max(0, this.#now() - Date.parse(cached.record.cachedAt));
      if (age <= this.#maximumCacheAgeMs) return this.#result(cached, 'cache');
    }
    try {
      return await this.#download(cached, options.signal);
    } catch (error) {
      if (cached !== null) return this.#result(cached, 'stale-cache');
      throw error;
    }
  }

  #result(cached: CachedCatalog<T>, source: CatalogSource): CatalogLoadResult<T> {
    const { record } = cached;
    return {
      data: cached.data,
      source,
      cachedAt: new Date(record.cachedAt),
      ...(record.etag === undefined ? {} : { etag: record.etag }),
      ...(record.lastModified === undefined ? {} : { lastModified: record.lastModified }),
    };
  }

  async #readCached(): Promise<CachedCatalog<T> | null> {
    let text: string | null;
    try {
      text = await this.#cache.get(this.#cacheKey);
    } catch {
      return null;
    }
    if (text === null) return null;
    // The same stored text as last time: neither the record nor its payload is parsed again.
    if (this.#memo?.text === text) return this.#memo;
    try {
      return this.#parseRecord(text);
    } catch {
      this.#memo = null;
      await this.#cache.remove(this.#cacheKey).catch(() => undefined);
      return null;
    }
  }

  #parseRecord(text: string): CachedCatalog<T> {
    const value: unknown = JSON.parse(text);
    if (
      !isJsonObject(value) ||
      value.recordVersion !== 1 ||
      value.url !== this.#url ||
      typeof value.cachedAt !== 'string' ||
      typeof value.payload !== 'string' ||
      Number.isNaN(Date.parse(value.cachedAt))
    ) {
      throw new Error('invalid catalog record');
    }
    const record: CatalogRecord = {
      recordVersion: 1,
      url: value.url,
      cachedAt: value.cachedAt,
      payload: value.payload,
      ...(typeof value.etag === 'string' ? { etag: value.etag } : {}),
      ...(typeof value.lastModified === 'string' ? { lastModified: value.lastModified } : {}),
    };
    const memo = this.#memo;
    const data =
      memo !== null && memo.record.payload === record.payload
        ? memo.data
        : this.#decode(JSON.parse(record.payload));
    this.#memo = { record, data, text };
    return this.#memo;
  }

  async #download(
    cached: CachedCatalog<T> | null,
    signal: AbortSignal | undefined,
  ): Promise<CatalogLoadResult<T>> {
    const context = createRequestAbortContext(this.#timeoutMs, signal);
    try {
      const headers: Record<string, string> = {
        Accept: 'application/json',
        'Cache-Control': 'no-cache',
      };
      if (cached?.record.etag !== undefined) headers['If-None-Match'] = cached.record.etag;
      if (cached?.record.lastModified !== undefined) {
        headers['If-Modified-Since'] = cached.record.lastModified;
      }
      const response = await this.#fetch(this.#url, {
        headers,
        cache: 'no-store',
        redirect: 'follow',
        signal: context.signal,
      });
      if (response.status === 304 && cached !== null) {
        await response.body?.cancel().catch(() => undefined);
        return this.#result(cached, 'cache');
      }
      if (response.status < 200 || response.status > 299) {
        await response.body?.cancel().catch(() => undefined);
        throw new ServiceError(
          response.status === 429 ? 'rate_limited' : 'service_unavailable',
          CATALOG_UNAVAILABLE,
          { status: response.status, retryable: response.status === 429 || response.status >= 500 },
        );
      }
      if (response.url !== '' && response.url !== this.#url) {
        await response.body?.cancel().catch(() => undefined);
        throw new ServiceError('untrusted_url', '远程目录发生了不安全的跳转');
      }
      const contentType = response.headers.get('content-type');
      if (contentType !== null && !isJsonMediaType(contentType)) {
        await response.body?.cancel().catch(() => undefined);
        throw new ServiceError('bad_response', '远程目录内容类型无效');
      }
      const payload = await readResponseText(response, this.#maximumBytes);
      let parsed: unknown;
      try {
        parsed = JSON.parse(payload);
      } catch (error) {
        throw new ServiceError('bad_response', '远程目录不是有效 JSON', { cause: error });
      }
      const data = this.#decode(parsed);
      const etag = headerValue(response, 'etag');
      const lastModified = headerValue(response, 'last-modified');
      const record: CatalogRecord = {
        recordVersion: 1,
        url: this.#url,
        cachedAt: new Date(this.#now()).toISOString(),
        payload,
        ...(etag === undefined ? {} : { etag }),
        ...(lastModified === undefined ? {} : { lastModified }),
      };
      const text = JSON.stringify(record);
      this.#memo = { record, data, text };
      await this.#cache.set(this.#cacheKey, text).catch(() => undefined);
      return this.#result({ record, data }, 'network');
    } catch (error) {
      throw mapNetworkError(error, context, CATALOG_UNAVAILABLE);
    } finally {
      context.cleanup();
    }
  }
}

// ---- the process-wide repositories --------------------------------------------------------

export interface VelmoCatalogRepositories {
  readonly caseGallery: RemoteCatalogRepository<CaseGalleryCatalog>;
  readonly caseVideos: RemoteCatalogRepository<CaseVideoCatalog>;
}

export function createVelmoCatalogRepositories(
  runtime: { cache: CacheAdapter; fetch: FetchFunction; now(): number },
  strategy: CatalogLoadingStrategy = 'cache-first',
): VelmoCatalogRepositories {
  const common = { cache: runtime.cache, fetch: runtime.fetch, now: () => runtime.now(), strategy };
  return {
    caseGallery: new RemoteCatalogRepository({
      ...common,
      url: CASE_GALLERY_CATALOG_URL,
      cacheKey: `case-gallery-${VELMO_CONTENT_VERSION}`,
      decode: decodeCaseGalleryCatalog,
      maximumBytes: 32 * 1024 * 1024,
    }),
    caseVideos: new RemoteCatalogRepository({
      ...common,
      url: CASE_VIDEO_CATALOG_URL,
      cacheKey: `case-videos-${VELMO_CONTENT_VERSION}`,
      decode: decodeCaseVideoCatalog,
      maximumBytes: 8 * 1024 * 1024,
    }),
  };
}

export interface ManagedCatalogResult<T> extends CatalogLoadResult<T> {
  readonly revision?: ContentRevision;
}

export interface ManagedCatalog<T, R extends CatalogLoadResult<T> = ManagedCatalogResult<T>> {
  load(options?: CatalogLoadOptions): Promise<R>;
}

export interface ManagedVideoCatalogResult extends ManagedCatalogResult<CaseVideoCatalog> {
  /** False when the CDN catalog served because the content service did not. */
  readonly managed: boolean;
}

export interface ManagedCatalogRepositories {
  readonly caseGallery: ManagedCatalog<CaseGalleryCatalog>;
  readonly caseVideos: ManagedCatalog<CaseVideoCatalog, ManagedVideoCatalogResult>;
}

/** Given a clock for `cachedAt`: the content module first, the CDN catalog as its fallback. */
export function managedCatalogRepositories(
  repositories: VelmoCatalogRepositories,
  now: () => number,
): ManagedCatalogRepositories {
  const FALLBACK = Symbol('fallback');
  const viaModule = async <T>(
    key: 'case-gallery' | 'case-videos',
    decode: (value: unknown) => T,
    repository: RemoteCatalogRepository<T>,
    options: CatalogLoadOptions,
  ): Promise<ManagedCatalogResult<T> & { managed: boolean }> => {
    const cachedAt = new Date(now());
    const result = await loadContentModule<T | typeof FALLBACK>(key, decode, {
      progressive: true,
      forceRefresh: options.forceRefresh ?? false,
      fallback: () => FALLBACK,
    });
    if (result.data === FALLBACK) {
      const fallback = await repository.load(options);
      return { data: fallback.data, source: 'stale-cache', cachedAt, managed: false };
    }
    return {
      data: result.data as T,
      source: result.source === 'fallback' ? 'stale-cache' : result.source,
      cachedAt,
      ...(result.revision === undefined ? {} : { revision: result.revision }),
      managed: true,
    };
  };
  return {
    caseGallery: {
      load: (options = {}) =>
        viaModule('case-gallery', decodeManagedCaseGallery, repositories.caseGallery, options),
    },
    caseVideos: {
      load: (options = {}) =>
        viaModule('case-videos', decodeCaseVideoCatalog, repositories.caseVideos, options),
    },
  };
}

let sharedRepositories: ManagedCatalogRepositories | null = null;

/** The two repositories the pages share: one cache handle for the process, loads coalesce. */
export function getVelmoCatalogRepositories(): ManagedCatalogRepositories {
  if (sharedRepositories === null) {
    const runtime = createRuntimeAdapter();
    sharedRepositories = managedCatalogRepositories(
      createVelmoCatalogRepositories(runtime),
      runtime.now,
    );
  }
  return sharedRepositories;
}

/** The error's own text when it has any, else the fallback. */
export function errorMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message.trim() !== '' ? error.message : fallback;
}
