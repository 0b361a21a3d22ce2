import { describe, expect, it, vi } from 'vitest';

import {
  ContentAccessError,
  ContentModuleClient,
  decodeContentManifest,
  type ContentModuleEvent,
  type ContentModuleKey,
} from './contentModules';
import { MemoryCacheAdapter } from './runtime';

const API = 'https://api.velmo.test/app/v1/velmo/';

interface Published {
  revision: string | number;
  data: unknown;
  byteSize?: number;
  /** The revision the module document claims, when it differs from the manifest's. */
  documentRevision?: string;
}

/** A content service in memory: manifests per scope, module documents, ETags, faults. */
function contentService() {
  const service = {
    online: true,
    publicStatus: 200,
    modules: { public: new Map<string, Published>(), member: new Map<string, Published>() },
    requests: [] as string[],
    moduleRequests: () => service.requests.filter((path) => path.includes('/modules/')),
  };
  const answer = (body: unknown, status = 200, headers: Record<string, string> = {}) =>
    new Response(status === 304 ? null : JSON.stringify(body), {
      status,
      headers: { 'content-type': 'application/json', ...headers },
    });
  const handle = async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(String(input));
    service.requests.push(url.pathname + url.search);
    if (!service.online) throw new TypeError('Failed to fetch');
    const scope = url.searchParams.get('scope') === 'member' ? 'member' : 'public';
    if (scope === 'public' && service.publicStatus !== 200) {
      return answer({ code: 'blocked' }, service.publicStatus);
    }
    const modules = service.modules[scope];
    if (url.pathname.endsWith('/content/manifest')) {
      return answer({
        schemaVersion: 1,
        revision: 'm1',
        modules: [...modules].map(([key, module]) => ({
          key,
          revision: module.revision,
          itemCount: 1,
          byteSize: module.byteSize ?? 100,
          etag: `"${key}-${module.revision}"`,
        })),
      });
    }
    const key = url.pathname.split('/').at(-1)!;
    const module = modules.get(key);
    if (module === undefined) return answer({ code: 'not_found' }, 404);
    const etag = `"${key}-${module.revision}"`;
    if (new Headers(init.headers).get('if-none-match') === etag) return answer(null, 304);
    return answer(
      {
        schemaVersion: 1,
        module: key,
        revision: module.documentRevision ?? module.revision,
        data: module.data,
      },
      200,
      { etag },
    );
  };
  return Object.assign(service, { fetch: vi.fn(handle) });
}

type Service = ReturnType<typeof contentService>;

function client(
  service: Service,
  cache = new MemoryCacheAdapter(),
  extra: Partial<ConstructorParameters<typeof ContentModuleClient>[0]> = {},
) {
  let time = 1_000_000;
  const events: ContentModuleEvent[] = [];
  const instance = new ContentModuleClient({
    cache,
    fetch: service.fetch,
    memberFetch: service.fetch,
    apiUrl: (path) => API + path,
    now: () => time,
    ...extra,
  });
  instance.subscribe((event) => events.push(event));
  return {
    instance,
    cache,
    events,
    advance: (ms: number) => {
      time += ms;
    },
  };
}

/** Lets background work (revalidation) finish. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const videos = { brandVideos: [{ id: 'a' }] };
const decodeList = (data: unknown) => ({ items: (data as { brandVideos: unknown[] }).brandVideos });
const carried = () => ({ items: ['carried'] });
const STORED = 'content-api-v1:public:public:videos';

async function deliveredOnce(service: Service, cache = new MemoryCacheAdapter()) {
  service.modules.public.set('videos', { revision: 1, data: videos });
  const first = client(service, cache);
  const result = await first.instance.load('videos', decodeList, { fallback: carried });
  expect(result.source).toBe('network');
  return cache;
}

describe('offline starts', () => {
  it('uses the carried copy for every module never delivered, without events', async () => {
    const service = contentService();
    service.online = false;
    const { instance, events } = client(service);
    const keys: ContentModuleKey[] = ['videos', 'legacy-cases', 'brand', 'documents'];
    for (const key of keys) {
      const result = await instance.load(key, decodeList, { fallback: carried, progressive: true });
      expect(result).toEqual({ data: { items: ['carried'] }, source: 'fallback' });
    }
    expect(events).toEqual([]);
  });

  it('after one delivery shows the stored revision, then reports the failed check as stale', async () => {
    const service = contentService();
    const cache = await deliveredOnce(service);
    service.online = false;
    const next = client(service, cache);

    const first = await next.instance.load('videos', decodeList, {
      progressive: true,
      fallback: carried,
    });
    expect(first).toMatchObject({ source: 'cache', revision: 1, data: { items: [{ id: 'a' }] } });
    await settle();
    expect(next.events).toMatchObject([
      { module: 'videos', type: 'refresh-error', error: { message: '暂未同步，正在显示上次内容' } },
    ]);
    const later = await next.instance.load('videos', decodeList, { progressive: true });
    expect(later.source).toBe('stale-cache');
    expect(later.data).toBe(first.data);
  });
});

describe('withdrawal', () => {
  it('a module a valid manifest drops is withdrawn: record deleted, carried copy off', async () => {
    const service = contentService();
    const cache = await deliveredOnce(service);
    service.modules.public.delete('videos');
    const next = client(service, cache);

    await expect(next.instance.load('videos', decodeList, { fallback: carried })).rejects.toThrow(
      new ContentAccessError('该栏目当前未开放'),
    );
    expect(next.events).toMatchObject([
      { type: 'access-denied', error: { message: '该栏目当前未开放' } },
    ]);
    expect(await cache.get(STORED)).toBeNull();
    expect(await cache.get(`${STORED}:withdrawn`)).toBe('1');

    service.online = false;
    const offline = client(service, cache);
    await expect(
      offline.instance.load('videos', decodeList, { fallback: carried, progressive: true }),
    ).rejects.toThrow('Failed to fetch');
  });

  it('a forced load after a withdrawal does not join a background check that began before it', async () => {
    const service = contentService();
    const cache = await deliveredOnce(service);
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let holdNext = true;
    const next = client(service, cache, {
      fetch: async (input, init) => {
        const answer = service.fetch(input, init); // the manifest as it stands now
        if (holdNext) {
          holdNext = false;
          await held;
        }
        return answer;
      },
    });
    const shown = await next.instance.load('videos', decodeList, { progressive: true });
    expect(shown.source).toBe('cache'); // the background check is now waiting on the old manifest

    service.modules.public.delete('videos');
    const forced = next.instance.load('videos', decodeList, { forceRefresh: true });
    await expect(forced).rejects.toThrow(new ContentAccessError('该栏目当前未开放'));
    release();
    await settle();
  });

  it.for([401, 403])(
    'a public %i (no credentials were sent) keeps the stored copy as stale and deletes nothing',
    async (status) => {
      const service = contentService();
      const cache = await deliveredOnce(service);
      service.publicStatus = status;
      const next = client(service, cache);

      const result = await next.instance.load('videos', decodeList, { fallback: carried });
      expect(result.source).toBe('stale-cache');
      expect(next.events.map((event) => event.type)).toEqual(['refresh-error']);
      expect(await cache.get(STORED)).not.toBeNull();
      expect(await cache.get(`${STORED}:withdrawn`)).toBeNull();

      service.publicStatus = 200;
      const recovered = await client(service, cache).instance.load('videos', decodeList);
      expect(recovered.source).toBe('cache');
    },
  );

  it('a public 403 before any delivery falls back to the carried copy', async () => {
    const service = contentService();
    service.modules.public.set('videos', { revision: 1, data: videos });
    service.publicStatus = 403;
    const { instance } = client(service);
    const result = await instance.load('videos', decodeList, { fallback: carried });
    expect(result.source).toBe('fallback');
  });

  it('a module the manifest never listed is not migrated yet: the carried copy serves', async () => {
    const service = contentService();
    const { instance } = client(service);
    const result = await instance.load('brand', decodeList, { fallback: carried });
    expect(result.source).toBe('fallback');
    await expect(instance.load('brand', decodeList)).rejects.toThrow('该栏目尚未迁移到内容服务');
  });
});

describe('revisions', () => {
  it('refuses a module document whose revision differs from the manifest and shows the stored copy', async () => {
    const service = contentService();
    const cache = await deliveredOnce(service);
    service.modules.public.set('videos', { revision: 2, documentRevision: '3', data: videos });
    const next = client(service, cache);
    const result = await next.instance.load('videos', decodeList);
    expect(result).toMatchObject({ source: 'stale-cache', revision: 1 });
    expect(await cache.get(STORED)).toContain('"revision":1');
  });

  it('a forced reload of an unchanged revision gives the same view model object', async () => {
    const service = contentService();
    service.modules.public.set('videos', { revision: 7, data: videos });
    const { instance } = client(service);
    const first = await instance.load('videos', decodeList);
    const forced = await instance.load('videos', decodeList, { forceRefresh: true });
    expect(forced.source).toBe('cache'); // answered 304 to the stored ETag
    expect(forced.data).toBe(first.data);
  });

  it('asks with the stored ETag only when the stored revision is the manifest revision', async () => {
    const service = contentService();
    const cache = await deliveredOnce(service);
    service.modules.public.set('videos', { revision: '1', data: videos }); // "1" equals 1
    const next = client(service, cache);
    const result = await next.instance.load('videos', decodeList);
    expect(result.source).toBe('cache');
    expect(service.moduleRequests()).toHaveLength(1); // only the first delivery's request
  });

  it('announces a newer revision accepted in the background as "updated"', async () => {
    const service = contentService();
    const cache = await deliveredOnce(service);
    service.modules.public.set('videos', { revision: 2, data: { brandVideos: [{ id: 'b' }] } });
    const next = client(service, cache);
    await next.instance.load('videos', decodeList, { progressive: true });
    await settle();
    expect(next.events).toMatchObject([{ type: 'updated', revision: 2 }]);
    const fresh = await next.instance.load('videos', decodeList, { progressive: true });
    expect(fresh.data).toEqual({ items: [{ id: 'b' }] });
  });

  it('checks in the background at most once per 30 seconds per module', async () => {
    const service = contentService();
    const cache = await deliveredOnce(service);
    const next = client(service, cache);
    const manifests = () => service.requests.filter((path) => path.includes('manifest')).length;
    const before = manifests();
    for (let round = 0; round < 3; round += 1) {
      await next.instance.load('videos', decodeList, { progressive: true });
      await settle();
    }
    expect(manifests()).toBe(before + 1);
    next.advance(30_000);
    await next.instance.load('videos', decodeList, { progressive: true });
    await settle();
    expect(manifests()).toBe(before + 2);
  });
});

describe('sizes', () => {
  it.for<{ key: ContentModuleKey; fetched: boolean }>([
    { key: 'videos', fetched: false },
    { key: 'case-gallery', fetched: true },
  ])('a declared size of 9,000,000 bytes for "$key"', async ({ key, fetched }) => {
    const service = contentService();
    service.modules.public.set(key, { revision: 1, data: videos, byteSize: 9_000_000 });
    const { instance } = client(service);
    const result = await instance.load(key, decodeList, { fallback: carried });
    expect(result.source).toBe(fetched ? 'network' : 'fallback');
    expect(service.moduleRequests()).toHaveLength(fetched ? 1 : 0);
    if (!fetched)
      await expect(instance.load(key, decodeList)).rejects.toThrow('内容文件超过允许大小');
  });
});

describe('member content', () => {
  it('a dealer switch during a member request closes it without events and drops member records', async () => {
    const service = contentService();
    service.modules.member.set('documents', { revision: 1, data: videos });
    let principal = '101:2001:1';
    const { instance, events } = client(service, new MemoryCacheAdapter(), {
      principal: () => principal,
    });
    await instance.load('documents', decodeList, { scope: 'member' });
    events.length = 0;

    service.modules.member.set('documents', { revision: 2, data: videos });
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const original = service.fetch.getMockImplementation()!;
    service.fetch.mockImplementation(async (input, init) => {
      await gate;
      return original(input, init);
    });
    const pending = instance.load('documents', decodeList, { scope: 'member', forceRefresh: true });
    principal = '101:2002:4';
    instance.purgeMembers();
    release();

    await expect(pending).rejects.toThrow(new ContentAccessError('登录状态已变化，内部资料已关闭'));
    expect(events).toEqual([]);
    service.fetch.mockImplementation(original);
    service.online = false;
    // The new dealer has no record and never falls back to the previous one's.
    await expect(instance.load('documents', decodeList, { scope: 'member' })).rejects.toThrow(
      TypeError,
    );
  });

  it('member scope without a session is refused before any request', async () => {
    const service = contentService();
    const { instance } = client(service, new MemoryCacheAdapter(), { principal: () => null });
    await expect(instance.load('documents', decodeList, { scope: 'member' })).rejects.toThrow(
      new ContentAccessError('请重新登录后查看内部资料'),
    );
    expect(service.requests).toEqual([]);
  });

  it('a member 403 is a denial that purges member content', async () => {
    const service = contentService();
    service.modules.member.set('documents', { revision: 1, data: videos });
    const { instance, events } = client(service, new MemoryCacheAdapter(), {
      principal: () => '101:2002:5',
    });
    await instance.load('documents', decodeList, { scope: 'member' });
    service.fetch.mockImplementationOnce(async () => new Response('{}', { status: 403 }));
    await expect(
      instance.load('documents', decodeList, { scope: 'member', forceRefresh: true }),
    ).rejects.toThrow(new ContentAccessError('没有查看此内容的权限'));
    expect(events.at(-1)).toMatchObject({ type: 'access-denied', scope: 'member' });
  });
});

it('a listener that throws stops neither the others nor the load', async () => {
  const service = contentService();
  service.modules.public.set('videos', { revision: 1, data: videos });
  const { instance, events } = client(service);
  instance.subscribe(() => {
    throw new Error('view failed');
  });
  const second: ContentModuleEvent[] = [];
  instance.subscribe((event) => second.push(event));
  await expect(instance.load('videos', decodeList)).resolves.toMatchObject({ source: 'network' });
  expect(events).toHaveLength(1);
  expect(second).toHaveLength(1);
});

describe('decodeContentManifest', () => {
  const entry = { key: 'videos', revision: 1, itemCount: 1, byteSize: 10 };
  it.for<{ name: string; value: unknown; message: string }>([
    { name: 'not an object', value: [], message: '内容格式无效' },
    {
      name: 'schema 2',
      value: { schemaVersion: 2, revision: 1, modules: [] },
      message: '内容清单格式无效',
    },
    { name: 'no revision', value: { schemaVersion: 1, modules: [] }, message: '内容版本无效' },
    {
      name: 'a revision longer than 128',
      value: { schemaVersion: 1, revision: 'r'.repeat(129), modules: [] },
      message: '内容版本无效',
    },
    {
      name: 'an unknown key',
      value: { schemaVersion: 1, revision: 1, modules: [{ ...entry, key: 'news' }] },
      message: '内容栏目格式无效',
    },
    {
      name: 'a negative size',
      value: { schemaVersion: 1, revision: 1, modules: [{ ...entry, byteSize: -1 }] },
      message: '内容栏目格式无效',
    },
    {
      name: 'a repeated key',
      value: { schemaVersion: 1, revision: 1, modules: [entry, entry] },
      message: '内容栏目重复',
    },
    {
      name: 'more entries than keys',
      value: { schemaVersion: 1, revision: 1, modules: Array(11).fill(entry) },
      message: '内容清单格式无效',
    },
  ])('refuses $name', ({ value, message }) => {
    expect(() => decodeContentManifest(value)).toThrow(message);
  });

  it('accepts numeric and text revisions, publishedAt 0 when absent', () => {
    const manifest = decodeContentManifest({
      schemaVersion: 1,
      revision: 'r-1',
      modules: [{ ...entry, etag: '"e"' }],
    });
    expect(manifest).toEqual({
      schemaVersion: 1,
      revision: 'r-1',
      publishedAt: 0,
      modules: [{ ...entry, etag: '"e"' }],
    });
  });
});
