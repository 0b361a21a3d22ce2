import { describe, expect, it, vi } from 'vitest';

import {
  decodeCaseGalleryCatalog,
  decodeCaseVideoCatalog,
  decodeManagedCaseGallery,
  RemoteCatalogRepository,
} from './remoteCatalog';
import { MemoryCacheAdapter } from './runtime';
import {
  CASE_GALLERY_CATALOG_URL,
  VELMO_CONTENT_BASE_URL,
  VELMO_STATIC_ORIGIN,
} from './trustedUrls';

const PICTURES = `${VELMO_STATIC_ORIGIN}/velmo/picture-gallery`;

function category(id: string, parentId: string | null, extra: Record<string, unknown> = {}) {
  return {
    id,
    parentId,
    title: id === 'velmo-picture-root' ? '全部图片' : `分类 ${id}`,
    path: [],
    depth: parentId === null ? 0 : 1,
    sortOrder: 0,
    sourceOrder: 0,
    directCount: 0,
    totalCount: 0,
    isLeaf: false,
    iconKey: '',
    ...extra,
  };
}

function item(id: string, categoryId: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    categoryId,
    title: `图片 ${id}`,
    sourceTitle: '',
    breadcrumb: ['全部图片'],
    sortOrder: 0,
    sourceOrder: 0,
    pixelWidth: 4,
    pixelHeight: 3,
    displayWidth: 4,
    displayHeight: 3,
    thumbnailWidth: 4,
    thumbnailHeight: 3,
    thumbnailUrl: `${PICTURES}/thumbnails/${id}.webp`,
    displayUrl: `${PICTURES}/display/${id}.webp`,
    originalUrl: `${PICTURES}/originals/${id}.jpg`,
    sha256: '',
    sourceId: '',
    ...extra,
  };
}

/** A schema-2 gallery: root, two rooms, one picture in each. */
function gallery(extra: Record<string, unknown> = {}) {
  return {
    schemaVersion: 2,
    catalogVersion: '2026-08-04-v1',
    brand: 'VELMO',
    rootCategoryId: 'velmo-picture-root',
    featuredCategoryIds: ['living', 'kitchen'],
    source: { system: 'velmo', branch: 'main', categoryCount: 3, imageCount: 2 },
    categories: [
      category('velmo-picture-root', null),
      category('living', 'velmo-picture-root'),
      category('kitchen', 'velmo-picture-root'),
    ],
    items: [item('p1', 'living'), item('p2', 'kitchen')],
    ...extra,
  };
}

describe('decodeCaseGalleryCatalog', () => {
  it('decodes a valid catalog, with absent featured ids as an empty list on schema 1', () => {
    const catalog = decodeCaseGalleryCatalog(gallery());
    expect(catalog.items.map((entry) => entry.id)).toEqual(['p1', 'p2']);
    const schema1: Record<string, unknown> = gallery({ schemaVersion: 1 });
    delete schema1.featuredCategoryIds;
    expect(decodeCaseGalleryCatalog(schema1).featuredCategoryIds).toEqual([]);
  });

  const root = category('velmo-picture-root', null);
  it.for<{ name: string; value: unknown; code: string; message: string }>([
    { name: 'not an object', value: [], code: 'bad_response', message: '案例目录格式无效' },
    {
      name: 'schema 3',
      value: gallery({ schemaVersion: 3 }),
      code: 'unsupported_schema',
      message: '案例目录版本暂不受支持',
    },
    {
      name: 'oversize',
      value: gallery({ items: Array(100_001).fill(0) }),
      code: 'response_too_large',
      message: '案例目录项目过多',
    },
    {
      name: 'a category that is not an object',
      value: gallery({ categories: [root, 'living'] }),
      code: 'bad_response',
      message: '案例分类 1 无效',
    },
    {
      name: 'an over-long title',
      value: gallery({
        categories: [root, category('living', root.id, { title: 'x'.repeat(1_025) })],
      }),
      code: 'bad_response',
      message: '响应字段 title 超出长度限制',
    },
    {
      name: 'a picture on another host',
      value: gallery({
        items: [
          item('p1', 'living', { displayUrl: 'https://evil.test/velmo/picture-gallery/a.webp' }),
        ],
      }),
      code: 'untrusted_url',
      message: '案例图片 0 地址不可信',
    },
    {
      name: 'a picture outside the gallery folder',
      value: gallery({
        items: [
          item('p1', 'living'),
          item('p2', 'living', { originalUrl: `${VELMO_STATIC_ORIGIN}/velmo/videos/cases/a.jpg` }),
        ],
      }),
      code: 'untrusted_url',
      message: '案例图片 1 地址不可信',
    },
    {
      name: 'duplicate category ids',
      value: gallery({
        categories: [root, category('living', root.id), category('living', root.id)],
      }),
      code: 'bad_response',
      message: '案例目录包含重复分类',
    },
    {
      name: 'a root with a parent',
      value: gallery({
        categories: [
          category('velmo-picture-root', 'living'),
          category('living', 'velmo-picture-root'),
        ],
      }),
      code: 'bad_response',
      message: '案例目录根分类无效',
    },
    {
      name: 'a missing parent',
      value: gallery({ categories: [root, category('living', 'nowhere')] }),
      code: 'bad_response',
      message: '案例目录存在父级缺失的分类',
    },
    {
      name: 'a cycle',
      value: gallery({ categories: [root, category('a', 'b'), category('b', 'a')] }),
      code: 'bad_response',
      message: '案例目录存在循环分类',
    },
    {
      name: 'a second tree without the root',
      value: gallery({ categories: [root, category('orphan', null)] }),
      code: 'bad_response',
      message: '案例目录存在父级缺失的分类',
    },
    {
      name: 'duplicate picture ids',
      value: gallery({ items: [item('p1', 'living'), item('p1', 'kitchen')] }),
      code: 'bad_response',
      message: '案例目录包含重复图片',
    },
    {
      name: 'a picture in an unknown category',
      value: gallery({ items: [item('p1', 'bathroom')] }),
      code: 'bad_response',
      message: '案例图片所属分类不存在',
    },
    {
      name: 'schema 2 featured ids missing a child of the root',
      value: gallery({ featuredCategoryIds: ['living'] }),
      code: 'bad_response',
      message: '案例目录一级分类索引无效',
    },
    {
      name: 'schema 2 featured ids with a repeat',
      value: gallery({ featuredCategoryIds: ['living', 'kitchen', 'living'] }),
      code: 'bad_response',
      message: '案例目录一级分类索引无效',
    },
    {
      name: 'a source that is not an object',
      value: gallery({ source: 'velmo' }),
      code: 'bad_response',
      message: 'source 无效',
    },
  ])('refuses $name', ({ value, code, message }) => {
    expect(() => decodeCaseGalleryCatalog(value)).toThrow(
      expect.objectContaining({ code, message }),
    );
  });

  it('takes the position of a root whose sourceOrder is -1, and refuses -1 elsewhere', () => {
    const withRootMinusOne = gallery({
      schemaVersion: 1,
      categories: [
        category('living', 'velmo-picture-root'),
        category('velmo-picture-root', null, { sourceOrder: -1 }),
      ],
      featuredCategoryIds: [],
      items: [item('p1', 'living')],
    });
    const catalog = decodeCaseGalleryCatalog(withRootMinusOne);
    expect(catalog.categories[1].sourceOrder).toBe(1);
    const childMinusOne = gallery({
      schemaVersion: 1,
      categories: [
        category('velmo-picture-root', null),
        category('living', 'velmo-picture-root', { sourceOrder: -1 }),
      ],
      items: [item('p1', 'living')],
    });
    expect(() => decodeCaseGalleryCatalog(childMinusOne)).toThrow('响应字段 sourceOrder 数值无效');
  });

  it('an empty managed gallery becomes a catalog with only the root "全部图片"', () => {
    const catalog = decodeManagedCaseGallery({
      catalogVersion: 'v',
      brand: 'VELMO',
      source: { system: 'cms', branch: 'main' },
      categories: [],
      items: [],
    });
    expect(catalog.categories).toEqual([
      expect.objectContaining({
        id: 'velmo-picture-root',
        title: '全部图片',
        parentId: null,
        isLeaf: true,
      }),
    ]);
    expect(catalog.source).toMatchObject({ categoryCount: 0, imageCount: 0 });
  });
});

describe('decodeCaseVideoCatalog', () => {
  const film = (name: string) => `${VELMO_STATIC_ORIGIN}/velmo/videos/cases/${name}.mp4`;
  const catalog = (videos: unknown[], extra: Record<string, unknown> = {}) => ({
    schemaVersion: 2,
    categories: [
      { id: 'living', title: '客厅', order: 2 },
      { id: 'kitchen', title: '厨房', sourceOrder: 1 },
      { id: 'living', title: '重复' },
      { title: '没有标识' },
    ],
    videos,
    ...extra,
  });

  it('accepts the older member names, skips bad rows silently and sorts by order then title', () => {
    const decoded = decodeCaseVideoCatalog(
      catalog([
        { id: 'b', title: '乙', categoryID: 'living', remoteURL: film('b'), sourceOrder: 1 },
        {
          id: 'a',
          title: '甲',
          categoryId: 'living',
          videoUrl: film('a'),
          sourceOrder: 1,
          coverUrl: 'https://evil.test/a.jpg',
        },
        {
          id: 'outside',
          title: '外部',
          categoryId: 'living',
          videoUrl: `${VELMO_STATIC_ORIGIN}/velmo/videos/brand/x.mp4`,
        },
        { id: 'lost', title: '无分类', categoryId: 'bathroom', videoUrl: film('lost') },
        { id: 'a', title: '重复', categoryId: 'living', videoUrl: film('a2') },
        'not a row',
      ]),
    );
    expect(decoded.categories.map((entry) => entry.id)).toEqual(['kitchen', 'living']);
    expect(decoded.videos.map((video) => video.id)).toEqual(['a', 'b']); // 甲 before 乙
    expect(decoded.videos[0]).not.toHaveProperty('coverUrl'); // the bad cover is dropped, not the row
  });

  it.for<{ name: string; value: unknown; message: string }>([
    {
      name: 'no playable video',
      value: catalog([
        { id: 'x', title: 'x', categoryId: 'living', videoUrl: 'https://evil.test/x.mp4' },
      ]),
      message: '案例视频目录中没有可播放内容',
    },
    {
      name: 'a subtitle that is not text',
      value: catalog([
        { id: 'x', title: 'x', categoryId: 'living', videoUrl: film('x'), subtitle: 5 },
      ]),
      message: '响应字段 subtitle 类型无效',
    },
    {
      name: 'schema 0',
      value: catalog([], { schemaVersion: 0 }),
      message: '案例视频目录版本暂不受支持',
    },
    {
      name: 'too many rows',
      value: catalog(Array(100_001).fill(null)),
      message: '案例视频目录项目过多',
    },
  ])('refuses $name', ({ value, message }) => {
    expect(() => decodeCaseVideoCatalog(value)).toThrow(message);
  });
});

describe('RemoteCatalogRepository', () => {
  const URL_ = CASE_GALLERY_CATALOG_URL;
  const body = JSON.stringify(gallery());

  function repository(
    respond: (init: RequestInit) => Response,
    cache = new MemoryCacheAdapter(),
    decode = vi.fn(decodeCaseGalleryCatalog),
  ) {
    const fetch = vi.fn(async (_input: RequestInfo | URL, init: RequestInit = {}) => respond(init));
    const instance = new RemoteCatalogRepository({
      url: URL_,
      cacheKey: 'g',
      cache,
      decode,
      fetch,
      now: () => 0,
    });
    return { instance, fetch, cache, decode };
  }
  const ok = (headers: Record<string, string> = {}, text = body, url = URL_) => {
    const response = new Response(text, {
      headers: { 'content-type': 'application/json', ...headers },
    });
    Object.defineProperty(response, 'url', { value: url });
    return response;
  };

  it('decodes a cached catalog once: a cache-first load of the same record keeps the data object', async () => {
    const { instance, decode } = repository(() => ok({ etag: '"v1"' }));
    const first = await instance.load();
    const again = await instance.load();
    expect(again.source).toBe('cache');
    expect(again.data).toBe(first.data);
    expect(decode).toHaveBeenCalledTimes(1);
  });

  it('answers a 304 from the record and sends the validators', async () => {
    const cache = new MemoryCacheAdapter();
    await repository(
      () => ok({ etag: '"v1"', 'last-modified': 'Mon, 14 Dec 2026 08:00:00 GMT' }),
      cache,
    ).instance.load();
    const next = repository(() => new Response(null, { status: 304 }), cache);
    const result = await next.instance.load({ forceRefresh: true });
    expect(result.source).toBe('cache');
    const headers = new Headers(next.fetch.mock.calls[0][1]!.headers);
    expect(headers.get('if-none-match')).toBe('"v1"');
    expect(headers.get('if-modified-since')).toBe('Mon, 14 Dec 2026 08:00:00 GMT');
  });

  it('treats a 304 without a record as a failure', async () => {
    const { instance } = repository(() => new Response(null, { status: 304 }));
    await expect(instance.load()).rejects.toThrow('远程目录暂时无法载入');
  });

  it('deletes a record of another release and downloads', async () => {
    const cache = new MemoryCacheAdapter();
    await cache.set(
      'catalog:g',
      JSON.stringify({
        recordVersion: 1,
        url: `${VELMO_CONTENT_BASE_URL}catalogs/old.json`,
        cachedAt: new Date(0).toISOString(),
        payload: body,
      }),
    );
    const { instance, fetch } = repository(() => ok(), cache);
    expect((await instance.load()).source).toBe('network');
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('refuses a redirect to another trusted catalog path', async () => {
    const { instance } = repository(() =>
      ok({}, body, `${VELMO_CONTENT_BASE_URL}catalogs/Other.json`),
    );
    await expect(instance.load()).rejects.toThrow('远程目录发生了不安全的跳转');
  });

  it.for<{ type: string | null; accepted: boolean }>([
    { type: 'application/json', accepted: true },
    { type: 'APPLICATION/VND.VELMO+JSON; charset=UTF-8', accepted: true },
    { type: null, accepted: true },
    { type: 'text/plain', accepted: false },
  ])('Content-Type $type', async ({ type, accepted }) => {
    const { instance } = repository(() => {
      const response = new Response(new Blob([body]).stream());
      response.headers.delete('content-type');
      if (type !== null) response.headers.set('content-type', type);
      return response;
    });
    const load = instance.load();
    if (accepted) await expect(load).resolves.toMatchObject({ source: 'network' });
    else await expect(load).rejects.toThrow('远程目录内容类型无效');
  });

  it('falls back to the record as stale when the download fails, retryable for 5xx', async () => {
    const cache = new MemoryCacheAdapter();
    await repository(() => ok(), cache).instance.load();
    const failing = repository(() => new Response('', { status: 503 }), cache);
    expect((await failing.instance.load({ forceRefresh: true })).source).toBe('stale-cache');
    const empty = repository(() => new Response('', { status: 429 }));
    await expect(empty.instance.load()).rejects.toMatchObject({
      code: 'rate_limited',
      retryable: true,
    });
  });

  it('coalesces loads without a signal, never those with one', async () => {
    const { instance, fetch } = repository(() => ok());
    await Promise.all([instance.load(), instance.load()]);
    expect(fetch).toHaveBeenCalledTimes(1);
    const cancelled = new AbortController();
    const own = instance.load({ signal: cancelled.signal, forceRefresh: true });
    const shared = instance.load({ forceRefresh: true });
    cancelled.abort();
    await expect(shared).resolves.toMatchObject({ source: 'network' });
    await own.catch(() => undefined);
  });

  it('refuses an untrusted catalog address when built', () => {
    expect(
      () =>
        new RemoteCatalogRepository({
          url: 'https://evil.test/a.json',
          cacheKey: 'x',
          cache: new MemoryCacheAdapter(),
          decode: (value) => value,
        }),
    ).toThrow('远程目录地址不在可信范围内');
  });
});
