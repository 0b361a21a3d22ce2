import { describe, expect, it } from 'vitest';

import type { ManagedDocument, PageManifest } from '../../content/managedContent';
import { VELMO_STATIC_ORIGIN } from '../../services/trustedUrls';
import {
  expandPagePattern,
  loadPageManifest,
  protectedPictureAssetId,
  publicPictureBase,
  publicPictureUrl,
} from './pageManifest';

const MANIFEST: PageManifest = {
  id: 'velmo-installation-manual',
  version: 1,
  title: '全屋定制安装手册',
  pageArrangement: 'cover_spreads',
  spreadCount: 58,
  singlePageCount: 116,
  spreadWidth: 2480,
  spreadHeight: 1754,
  pagePattern: 'pages/spread_%02d.jpg',
  thumbnailPattern: 'thumbnails/spread_%d.jpg',
};

const DOCUMENTS_BASE = `${VELMO_STATIC_ORIGIN}/velmo/app-content/2026-08-04-v1/documents`;
const CARRIED = '/content/documents/velmo-installation-manual/manifest.json';

type Bundle = Pick<ManagedDocument, 'access' | 'source'>;

function bundle(
  source: Partial<ManagedDocument['source']>,
  access = 'PUBLIC_PRESENTATION',
): Bundle {
  return { access: access as Bundle['access'], source: { type: 'pageBundle', ...source } };
}

describe('manifests', () => {
  const files = new Map<string, unknown>([
    [CARRIED, MANIFEST],
    // Readable, so only the address rule can refuse them.
    ['https://elsewhere.test/m.json', MANIFEST],
    ['/content/documents/../secrets.json', MANIFEST],
    ['/content/documents/incomplete/manifest.json', { ...MANIFEST, pagePattern: undefined }],
    ['/content/documents/empty/manifest.json', { ...MANIFEST, singlePageCount: 0 }],
    ['/content/documents/escaping/manifest.json', { ...MANIFEST, pagePattern: '../../x_%d.jpg' }],
  ]);
  const readFile = (path: string) =>
    files.has(path) ? Promise.resolve(files.get(path)) : Promise.reject(new Error('404'));

  it('prefers the embedded manifest', async () => {
    const embedded = { ...MANIFEST, id: 'embedded' };
    await expect(
      loadPageManifest(bundle({ manifest: embedded, localUrl: CARRIED }), readFile),
    ).resolves.toBe(embedded);
  });

  it('reads the carried file of a public bundle', async () => {
    await expect(loadPageManifest(bundle({ localUrl: CARRIED }), readFile)).resolves.toEqual(
      MANIFEST,
    );
  });

  it.each([
    ['an unreadable file', '/content/documents/missing/manifest.json', '分页清单读取失败'],
    [
      'an address outside the carried documents',
      'https://elsewhere.test/m.json',
      '分页清单读取失败',
    ],
    ['a path climbing out of its folder', '/content/documents/../secrets.json', '分页清单读取失败'],
    ['a missing pattern', '/content/documents/incomplete/manifest.json', '分页清单格式不完整'],
    ['a page count below 1', '/content/documents/empty/manifest.json', '分页清单格式不完整'],
    [
      'a pattern leaving the bundle',
      '/content/documents/escaping/manifest.json',
      '分页清单格式不完整',
    ],
  ])('fails on %s', async (_, localUrl, message) => {
    await expect(loadPageManifest(bundle({ localUrl }), readFile)).rejects.toThrow(message);
  });

  it.each([
    ['a public bundle without a file', bundle({})],
    [
      'a protected bundle without an embedded manifest',
      bundle({ localUrl: CARRIED }, 'INTERNAL_REFERENCE'),
    ],
  ])('is not published for %s', async (_, document) => {
    await expect(loadPageManifest(document, readFile)).rejects.toThrow('分页资料尚未发布');
  });
});

describe('picture addresses', () => {
  it.each([
    ['pages/spread_%02d.jpg', 0, 'pages/spread_01.jpg'],
    ['pages/spread_%2d.jpg', 8, 'pages/spread_09.jpg'],
    ['pages/spread_%02d.jpg', 57, 'pages/spread_58.jpg'],
    ['pages/p_%d.jpg', 8, 'pages/p_9.jpg'],
    ['pages/p_%02d.jpg', 119, 'pages/p_120.jpg'],
  ])('%s for picture index %i is %s', (pattern, index, path) => {
    expect(expandPagePattern(pattern, index)).toBe(path);
  });

  it.each([
    [
      'the base address, with one trailing slash',
      { baseUrl: `${DOCUMENTS_BASE}/manual//` },
      `${DOCUMENTS_BASE}/manual/`,
    ],
    [
      'the documents folder and the asset folder',
      { assetDirectory: 'velmo-installation-manual' },
      `${DOCUMENTS_BASE}/velmo-installation-manual/`,
    ],
    ['no folder at all', {}, null],
    ['an asset folder that climbs out', { assetDirectory: '../../member' }, null],
    [
      'a base outside the content CDN',
      { baseUrl: 'https://elsewhere.test/velmo/app-content/x/' },
      null,
    ],
  ])('public pictures come from %s', (_, source, base) => {
    expect(publicPictureBase(source, DOCUMENTS_BASE)).toBe(base);
  });

  it('builds page and thumbnail addresses of a public bundle', () => {
    const base = `${DOCUMENTS_BASE}/manual/`;
    expect(publicPictureUrl(base, MANIFEST, 'page', 2)).toBe(`${base}pages/spread_03.jpg`);
    expect(publicPictureUrl(base, MANIFEST, 'thumbnail', 2)).toBe(`${base}thumbnails/spread_3.jpg`);
  });

  it('finds protected pictures by their expanded path', () => {
    const source = {
      pageAssets: { 'pages/spread_01.jpg': 'asset-page-1' },
      thumbnailAssets: { 'thumbnails/spread_1.jpg': 'asset-thumb-1' },
    };
    expect(protectedPictureAssetId(source, MANIFEST, 'page', 0)).toBe('asset-page-1');
    expect(protectedPictureAssetId(source, MANIFEST, 'thumbnail', 0)).toBe('asset-thumb-1');
    expect(protectedPictureAssetId(source, MANIFEST, 'page', 1)).toBeNull();
    expect(protectedPictureAssetId({}, MANIFEST, 'page', 0)).toBeNull();
    expect(
      protectedPictureAssetId(
        { pageAssets: {} },
        { ...MANIFEST, pagePattern: 'constructor' },
        'page',
        0,
      ),
    ).toBeNull();
  });
});
