import { readFileSync } from 'node:fs';
import { describe, expect, it, test } from 'vitest';
import { VELMO_STATIC_HOST, VELMO_STATIC_ORIGIN } from '../services/trustedUrls';
import {
  decodeBrand,
  decodeDocuments,
  decodeLegacyCases,
  decodeShowroom,
  decodeVideos,
  officialMediaURL,
} from './managedContent';

const CDN = VELMO_STATIC_ORIGIN;
const film = `${CDN}/velmo/videos/brand/story.mp4`;

test.for<{ name: string; input: string; accepted: boolean }>([
  { name: 'CDN media', input: film, accepted: true },
  { name: 'with a signed query', input: `${film}?Expires=1&Signature=abc`, accepted: true },
  {
    name: 'any folder below /velmo/',
    input: `${CDN}/velmo/app-content/legacy/a.jpg`,
    accepted: true,
  },
  { name: 'outside /velmo/', input: `${CDN}/other/story.mp4`, accepted: false },
  { name: 'climbing out of /velmo/', input: `${CDN}/velmo/../other/a.mp4`, accepted: false },
  { name: 'prefix without its slash', input: `${CDN}/velmo-private/a.mp4`, accepted: false },
  { name: 'fragment', input: `${film}#t=10`, accepted: false },
  {
    name: 'port',
    input: film.replace(VELMO_STATIC_HOST, `${VELMO_STATIC_HOST}:444`),
    accepted: false,
  },
  { name: 'credentials', input: film.replace('https://', 'https://a:b@'), accepted: false },
  { name: 'plain http', input: film.replace('https:', 'http:'), accepted: false },
  { name: 'another host', input: 'https://evil.test/velmo/a.mp4', accepted: false },
  { name: 'relative', input: '/velmo/videos/brand/story.mp4', accepted: false },
])('$name', ({ input, accepted }) => {
  expect(officialMediaURL(input)).toBe(accepted);
});

describe('module decoders', () => {
  const carried = (name: string): Record<string, unknown> =>
    JSON.parse(readFileSync(new URL(`../../public/content/${name}`, import.meta.url), 'utf8'));

  it('accept the carried snapshot of the same formats', () => {
    expect(decodeVideos(carried('videos.json')).brandVideos.length).toBeGreaterThan(0);
    expect(decodeLegacyCases(carried('legacy-cases.json')).cases.length).toBeGreaterThan(0);
    expect(decodeDocuments(carried('documents.json')).documents.length).toBeGreaterThan(0);
  });

  it('fill the documented defaults and drop members the format does not name', () => {
    const videos = decodeVideos({
      brandVideos: [{ id: 'v', videoUrl: film, extra: true }],
    });
    expect(videos).toEqual({
      brandVideos: [
        {
          id: 'v',
          title: '',
          subtitle: '',
          categoryId: '',
          coverUrl: null,
          coverResource: null,
          duration: '',
          videoUrl: film,
          sourceOrder: 0,
        },
      ],
      caseFallbackVideos: [],
    });
    expect(decodeBrand({})).toEqual({ hero: {}, company: {} });
    expect(decodeShowroom({ visibleTopCategories: [] }).titleAliases).toEqual({});
  });

  const publicPdf = `${CDN}/velmo/app-content/media/public/documents/a.pdf`;
  const document = (source: Record<string, unknown>, access = 'INTERNAL_REFERENCE') => ({
    documents: [{ id: 'd', access, source }],
  });
  const manifest = {
    id: 'm',
    title: 't',
    spreadCount: 1,
    singlePageCount: 2,
    spreadWidth: 2,
    spreadHeight: 1,
    pagePattern: 'pages/page-%03d.webp',
    thumbnailPattern: 'thumbnails/page-%03d.webp',
  };
  test.for<{ name: string; value: unknown; message: string }>([
    {
      name: 'a video outside the CDN',
      value: { brandVideos: [{ id: 'v', videoUrl: 'https://evil.test/velmo/a.mp4' }] },
      message: '栏目内容字段 brandVideos.0.videoUrl 无效',
    },
    {
      name: 'repeated document ids',
      value: {
        documents: [
          { id: 'd', source: { type: 'generated' } },
          { id: 'd', source: { type: 'generated' } },
        ],
      },
      message: '资料ID重复',
    },
    {
      name: 'a member document with a carried file',
      value: document({ type: 'pageBundle', localUrl: '/content/documents/a/manifest.json' }),
      message: '登录可见资料必须使用接口内容，不再读取旧内置文件',
    },
    {
      name: 'a public asset that is no public PDF',
      value: document({
        type: 'publicAsset',
        url: publicPdf.replace('public', 'member'),
        mimeType: 'application/pdf',
      }),
      message: '公开 PDF 地址或文件类型无效',
    },
    {
      name: 'a public asset of another type',
      value: document({ type: 'publicAsset', url: publicPdf, mimeType: 'text/html' }),
      message: '公开 PDF 地址或文件类型无效',
    },
    {
      name: 'a private asset without id',
      value: document({ type: 'privateAsset' }),
      message: '私有资料缺少资源标识',
    },
    {
      name: 'page pictures outside the public folders',
      value: document(
        { type: 'pageBundle', baseUrl: `${CDN}/velmo/app-content/media/member/a/`, manifest },
        'PUBLIC_PRESENTATION',
      ),
      message: '分页图片地址不在公开 OSS 范围内',
    },
    {
      name: 'a member page bundle without addresses',
      value: document({ type: 'pageBundle', manifest }),
      message: '登录可见分页资料缺少排版或文件地址',
    },
    {
      name: 'a page pattern that climbs',
      value: document({
        type: 'pageBundle',
        manifest: { ...manifest, pagePattern: 'pages/../x' },
        pageAssets: {},
      }),
      message: '分页图片路径无效',
    },
    {
      name: 'an absolute page pattern',
      value: document({
        type: 'pageBundle',
        manifest: { ...manifest, thumbnailPattern: '/x' },
        pageAssets: {},
      }),
      message: '分页图片路径无效',
    },
  ])('refuse $name', ({ value, message }) => {
    const decode = 'brandVideos' in (value as object) ? decodeVideos : decodeDocuments;
    expect(() => decode(value)).toThrow(message);
  });
});
