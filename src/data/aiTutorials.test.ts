import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ContentLoadOptions } from '../services/contentModules';
import {
  AI_TUTORIAL_CATALOG_URL,
  BUILT_IN_AI_TUTORIAL_CATALOG,
  formatTutorialDuration,
  loadAiTutorialCatalog,
  normalizedCatalog,
} from './aiTutorials';

const loadContentModule = vi.hoisted(() => vi.fn());
vi.mock('../services/contentModules', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services/contentModules')>()),
  loadContentModule,
}));

const BASE = 'https://cdn.velmo.test/velmo/videos/ai-tutorials/';

function video(id: string, overrides: Record<string, unknown> = {}) {
  return {
    id,
    platformId: 'oru-design',
    title: `课程 ${id}`,
    summary: '一节短课程',
    coverUrl: `${BASE}covers/${id}.jpg`,
    videoUrl: `${BASE}${id}.mp4`,
    durationSeconds: 60,
    aspectRatio: 1.7778,
    pixelWidth: 640,
    pixelHeight: 360,
    sourceOrder: 0,
    tags: ['出图'],
    ...overrides,
  };
}

function raw(overrides: Record<string, unknown> = {}) {
  return {
    schemaVersion: 1,
    updatedAt: '2026-08-04T08:00:00Z',
    title: 'VELMO AI 学习中心',
    categories: [
      { id: 'general', title: '通用技巧', sourceOrder: 1 },
      { id: 'oru-design', title: '奥设计', sourceOrder: 0 },
    ],
    videos: [video('b', { sourceOrder: 1 }), video('a', { sourceOrder: 0 })],
    ...overrides,
  };
}

describe('normalizedCatalog', () => {
  it('orders categories and videos by sourceOrder, ties by title in zh-CN collation', () => {
    const catalog = normalizedCatalog(
      raw({
        videos: [
          video('z', { title: '  张 ', sourceOrder: 1 }),
          video('y', { title: '安', sourceOrder: 1 }),
          video('x', { sourceOrder: 0 }),
        ],
      }),
    );
    expect(catalog.categories.map((category) => category.id)).toEqual(['oru-design', 'general']);
    expect(catalog.videos.map((entry) => entry.id)).toEqual(['x', 'y', 'z']);
    expect(catalog.videos[2].title).toBe('张');
  });

  it('normalises the addresses and defaults missing tags to none', () => {
    const catalog = normalizedCatalog(
      raw({ videos: [video('a', { videoUrl: ` ${BASE}x/../a.mp4`, tags: undefined })] }),
    );
    expect(catalog.videos[0].videoUrl).toBe(`${BASE}a.mp4`);
    expect(catalog.videos[0].tags).toEqual([]);
  });

  it('fails the whole catalog for a video whose category does not exist', () => {
    expect(() =>
      normalizedCatalog(raw({ videos: [video('a'), video('b', { platformId: 'gone' })] })),
    ).toThrow('课程分类不存在：gone');
  });

  it.each([
    ['another host', 'https://cdn.example.test/velmo/videos/ai-tutorials/a.mp4'],
    ['another folder', 'https://cdn.velmo.test/velmo/videos/brand/a.mp4'],
    ['climbing out', `${BASE}../brand/a.mp4`],
    ['plain http', 'http://cdn.velmo.test/velmo/videos/ai-tutorials/a.mp4'],
  ])('fails for a video address on %s', (_name, address) => {
    expect(() => normalizedCatalog(raw({ videos: [video('a', { videoUrl: address })] }))).toThrow(
      '课程资源地址不可信：a',
    );
  });

  it.each([
    ['schema 2', { schemaVersion: 2 }],
    ['an empty title', { title: '   ' }],
    ['a title of 81 characters', { title: 'x'.repeat(81) }],
    [
      '33 categories',
      {
        categories: Array.from({ length: 33 }, (_, i) => ({
          id: `c${i}`,
          title: 't',
          sourceOrder: i,
        })),
      },
    ],
    ['501 videos', { videos: Array.from({ length: 501 }, (_, i) => video(`v${i}`)) }],
    ['a duration of 0', { videos: [video('a', { durationSeconds: 0 })] }],
    ['a duration of 86,401', { videos: [video('a', { durationSeconds: 86_401 })] }],
    ['a fractional duration', { videos: [video('a', { durationSeconds: 1.5 })] }],
    ['an aspect ratio of 8.1', { videos: [video('a', { aspectRatio: 8.1 })] }],
    ['a width of 16,385', { videos: [video('a', { pixelWidth: 16_385 })] }],
    ['13 tags', { videos: [video('a', { tags: Array.from({ length: 13 }, (_, i) => `t${i}`) })] }],
    ['a tag of 31 characters', { videos: [video('a', { tags: ['t'.repeat(31)] })] }],
    ['a summary of 301 characters', { videos: [video('a', { summary: 's'.repeat(301) })] }],
    ['a negative order', { videos: [video('a', { sourceOrder: -1 })] }],
  ])('refuses %s', (_name, overrides) => {
    expect(() => normalizedCatalog(raw(overrides))).toThrow();
  });

  it('accepts the limits themselves', () => {
    const catalog = normalizedCatalog(
      raw({
        title: 'x'.repeat(80),
        videos: [
          video('a', {
            durationSeconds: 86_400,
            aspectRatio: 8,
            pixelWidth: 16_384,
            tags: Array.from({ length: 12 }, (_, i) => `${i}`.padEnd(30, 't')),
          }),
        ],
      }),
    );
    expect(catalog.videos).toHaveLength(1);
  });

  it('accepts the built-in catalog as it is', () => {
    expect(normalizedCatalog(BUILT_IN_AI_TUTORIAL_CATALOG)).toEqual(BUILT_IN_AI_TUTORIAL_CATALOG);
  });
});

describe('formatTutorialDuration', () => {
  it.each([
    [125, '2:05'],
    [38, '0:38'],
    [60, '1:00'],
    [3_600, '60:00'],
  ])('%d s reads %s', (seconds, text) => {
    expect(formatTutorialDuration(seconds)).toBe(text);
  });
});

describe('loadAiTutorialCatalog', () => {
  const fetchMock = vi.fn();

  /** The module was never delivered: the loader's own fallback decides. */
  function moduleNeverDelivered() {
    loadContentModule.mockImplementation(
      async (_key: string, _decoder: unknown, options: ContentLoadOptions<unknown>) => ({
        data: await options.fallback?.(),
        source: 'fallback',
      }),
    );
  }

  beforeEach(() => {
    loadContentModule.mockReset();
    fetchMock.mockReset();
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('reads module "ai-learning" progressively, passing forceRefresh, with the module source', async () => {
    const catalog = normalizedCatalog(raw());
    loadContentModule.mockResolvedValue({ data: catalog, source: 'network' });
    await expect(loadAiTutorialCatalog({ forceRefresh: true })).resolves.toEqual({
      catalog,
      source: 'network',
    });
    expect(loadContentModule).toHaveBeenCalledWith(
      'ai-learning',
      normalizedCatalog,
      expect.objectContaining({ progressive: true, forceRefresh: true }),
    );
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('falls back to the published file, asked for as JSON without the browser cache', async () => {
    moduleNeverDelivered();
    fetchMock.mockResolvedValue(new Response(JSON.stringify(raw()), { status: 200 }));
    const result = await loadAiTutorialCatalog();
    expect(result.source).toBe('fallback');
    expect(result.catalog.videos.map((entry) => entry.id)).toEqual(['a', 'b']);
    const [address, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(address).toBe(AI_TUTORIAL_CATALOG_URL);
    expect(init).toMatchObject({
      method: 'GET',
      headers: { Accept: 'application/json' },
      cache: 'no-store',
    });
  });

  it.each([
    ['a failed status', () => new Response('{}', { status: 503 })],
    [
      'an invalid catalog',
      () => new Response(JSON.stringify(raw({ videos: [video('a', { platformId: 'gone' })] }))),
    ],
    ['a body that is not JSON', () => new Response('<html>')],
  ])('gives the built-in catalog for %s', async (_name, answer) => {
    moduleNeverDelivered();
    fetchMock.mockImplementation(async () => answer());
    await expect(loadAiTutorialCatalog()).resolves.toEqual({
      catalog: BUILT_IN_AI_TUTORIAL_CATALOG,
      source: 'fallback',
    });
  });

  it('gives the built-in catalog when the request itself fails', async () => {
    moduleNeverDelivered();
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    await expect(loadAiTutorialCatalog()).resolves.toMatchObject({
      catalog: BUILT_IN_AI_TUTORIAL_CATALOG,
    });
  });
});
