import { describe, expect, test } from 'vitest';
import { ServiceError } from './errors';
import {
  CASE_GALLERY_CATALOG_URL,
  CASE_VIDEO_CATALOG_URL,
  HESTRAL_PRODUCT_CATALOG_URL,
  VELMO_DOCUMENT_ANALYSIS_IMAGE_HOST,
  VELMO_STATIC_HOST,
  VELMO_STATIC_ORIGIN,
  type TrustedResourceKind,
  isTrustedCatalogUrl,
  isTrustedHestralProductCatalogUrl,
  requireTrustedResourceUrl,
  trustedKnowledgeImageUrl,
  trustedProductImageUrl,
  trustedResourceUrl,
  validatedGatewayBaseUrl,
  withOssImageTransform,
} from './trustedUrls';

const CDN = VELMO_STATIC_ORIGIN;
const DOC = VELMO_DOCUMENT_ANALYSIS_IMAGE_HOST;

describe('release constants', () => {
  test('name the catalogs of the current content release on the CDN', () => {
    expect(CASE_GALLERY_CATALOG_URL).toBe(
      `${CDN}/velmo/app-content/2026-08-04-v1/catalogs/VelmoCaseGalleryCatalog.json`,
    );
    expect(CASE_VIDEO_CATALOG_URL).toBe(
      `${CDN}/velmo/app-content/2026-08-04-v1/catalogs/VelmoCaseVideoCatalog.json`,
    );
    expect(HESTRAL_PRODUCT_CATALOG_URL).toBe(
      `${CDN}/velmo/product-catalog/2026-08-14-hestral-v1/catalog.json`,
    );
  });
});

describe('trustedResourceUrl', () => {
  const gallery = `${CDN}/velmo/picture-gallery/2026/kitchen/001.jpg`;
  test.for<{ name: string; kind: TrustedResourceKind; input: string; expected: string | null }>([
    { name: 'gallery picture', kind: 'case-gallery-image', input: gallery, expected: gallery },
    {
      name: 'surrounding blanks are trimmed',
      kind: 'case-gallery-image',
      input: `  ${gallery}\n`,
      expected: gallery,
    },
    {
      name: 'existing processing query is kept',
      kind: 'case-gallery-image',
      input: `${gallery}?x-oss-process=image/resize,w_300`,
      expected: `${gallery}?x-oss-process=image/resize,w_300`,
    },
    {
      name: 'host compared in lower case',
      kind: 'case-gallery-image',
      input: gallery.replace(VELMO_STATIC_HOST, VELMO_STATIC_HOST.toUpperCase()),
      expected: gallery,
    },
    {
      name: 'explicit port',
      kind: 'case-gallery-image',
      input: gallery.replace(VELMO_STATIC_HOST, `${VELMO_STATIC_HOST}:8443`),
      expected: null,
    },
    { name: 'fragment', kind: 'case-gallery-image', input: `${gallery}#top`, expected: null },
    { name: 'empty fragment', kind: 'case-gallery-image', input: `${gallery}#`, expected: null },
    {
      name: 'user name before the host',
      kind: 'case-gallery-image',
      input: gallery.replace('https://', 'https://user@'),
      expected: null,
    },
    {
      name: 'password before the host',
      kind: 'case-gallery-image',
      input: gallery.replace('https://', 'https://user:secret@'),
      expected: null,
    },
    {
      name: 'plain http',
      kind: 'case-gallery-image',
      input: gallery.replace('https:', 'http:'),
      expected: null,
    },
    {
      name: 'another host',
      kind: 'case-gallery-image',
      input: 'https://evil.test/velmo/picture-gallery/a.jpg',
      expected: null,
    },
    {
      name: 'CDN host as a suffix of another host',
      kind: 'case-gallery-image',
      input: `https://${VELMO_STATIC_HOST}.evil.test/velmo/picture-gallery/a.jpg`,
      expected: null,
    },
    {
      name: 'trailing dot host',
      kind: 'case-gallery-image',
      input: `https://${VELMO_STATIC_HOST}./velmo/picture-gallery/a.jpg`,
      expected: null,
    },
    {
      name: 'folder address',
      kind: 'case-gallery-image',
      input: `${CDN}/velmo/picture-gallery/2026/`,
      expected: null,
    },
    {
      name: 'another kind prefix',
      kind: 'case-gallery-image',
      input: `${CDN}/velmo/videos/cases/a.mp4`,
      expected: null,
    },
    {
      name: 'brand video under the shared public media prefix',
      kind: 'brand-video',
      input: `${CDN}/velmo/app-content/media/public/films/brand.mp4`,
      expected: `${CDN}/velmo/app-content/media/public/films/brand.mp4`,
    },
    {
      name: 'brand video',
      kind: 'brand-video',
      input: `${CDN}/velmo/videos/brand/story.mp4`,
      expected: `${CDN}/velmo/videos/brand/story.mp4`,
    },
    {
      name: 'case video climbing out with dot segments',
      kind: 'case-video',
      input: `${CDN}/velmo/videos/cases/../../secret/a.mp4`,
      expected: null,
    },
    {
      name: 'case video climbing out with encoded dots',
      kind: 'case-video',
      input: `${CDN}/velmo/videos/cases/%2e%2e/%2E%2e/secret/a.mp4`,
      expected: null,
    },
    {
      name: 'case video climbing out with backslashes',
      kind: 'case-video',
      input: `${CDN}/velmo/videos/cases\\..\\..\\secret/a.mp4`,
      expected: null,
    },
    {
      name: 'dot segments that stay inside the prefix',
      kind: 'case-video',
      input: `${CDN}/velmo/videos/cases/x/../a.mp4`,
      expected: `${CDN}/velmo/videos/cases/a.mp4`,
    },
    {
      name: 'app content of the current release',
      kind: 'app-content',
      input: `${CDN}/velmo/app-content/2026-08-04-v1/catalogs/x.json`,
      expected: `${CDN}/velmo/app-content/2026-08-04-v1/catalogs/x.json`,
    },
    {
      name: 'app content of another release',
      kind: 'app-content',
      input: `${CDN}/velmo/app-content/2025-01-01-v1/catalogs/x.json`,
      expected: null,
    },
    {
      name: 'tutorial',
      kind: 'ai-tutorial',
      input: `${CDN}/velmo/videos/ai-tutorials/01.mp4`,
      expected: `${CDN}/velmo/videos/ai-tutorials/01.mp4`,
    },
    {
      name: 'material texture',
      kind: 'material-texture',
      input: `${CDN}/velmo/material-textures/oak.webp`,
      expected: `${CDN}/velmo/material-textures/oak.webp`,
    },
    { name: 'not a URL', kind: 'case-video', input: 'videos/cases/a.mp4', expected: null },
    { name: 'empty', kind: 'case-video', input: '', expected: null },
  ])('$kind: $name', ({ kind, input, expected }) => {
    expect(trustedResourceUrl(input, kind)?.href ?? null).toBe(expected);
  });

  test('requireTrustedResourceUrl raises untrusted_url for a refused address', () => {
    expect(requireTrustedResourceUrl(gallery, 'case-gallery-image').href).toBe(gallery);
    const error = catchError(() => requireTrustedResourceUrl(`${gallery}#x`, 'case-gallery-image'));
    expect(error).toMatchObject({ code: 'untrusted_url', message: '资源地址不在可信范围内' });
  });
});

describe('knowledge images', () => {
  test.for<{ name: string; input: string; expected: string | null }>([
    {
      name: 'document-analysis host over http is upgraded',
      input: `http://${DOC}/answers/p1.png?sig=abc`,
      expected: `https://${DOC}/answers/p1.png?sig=abc`,
    },
    {
      name: 'document-analysis host over https',
      input: `https://${DOC}/answers/P1.JPEG`,
      expected: `https://${DOC}/answers/P1.JPEG`,
    },
    {
      name: 'CDN host, any path',
      input: `${CDN}/anything/x.heic`,
      expected: `${CDN}/anything/x.heic`,
    },
    { name: 'GIF refused', input: `http://${DOC}/answers/p1.gif`, expected: null },
    { name: 'no extension', input: `https://${DOC}/answers/p1`, expected: null },
    {
      name: 'extension only in a folder name',
      input: `https://${DOC}/a.png/p1`,
      expected: null,
    },
    {
      name: 'CDN over http is not upgraded',
      input: `http://${VELMO_STATIC_HOST}/a.png`,
      expected: null,
    },
    { name: 'another host over http', input: 'http://evil.test/a.png', expected: null },
    { name: 'another host over https', input: 'https://evil.test/a.png', expected: null },
    {
      name: 'upgrade keeps the other checks',
      input: `http://${DOC}:8080/answers/p1.png`,
      expected: null,
    },
    { name: 'credentials', input: `https://u:p@${DOC}/p1.png`, expected: null },
    { name: 'unparsable', input: 'http://', expected: null },
  ])('$name', ({ input, expected }) => {
    expect(trustedKnowledgeImageUrl(input)).toBe(expected);
  });

  test('the upgrade is for the knowledge kind only', () => {
    expect(
      trustedResourceUrl(`http://${DOC}/velmo/picture-gallery/a.jpg`, 'case-gallery-image'),
    ).toBeNull();
  });
});

describe('withOssImageTransform', () => {
  const gallery = `${CDN}/velmo/picture-gallery/k/001.jpg`;

  test('builds the operations in the fixed order', () => {
    const result = withOssImageTransform(gallery, { width: 960, quality: 82, format: 'webp' });
    expect(new URL(result).searchParams.get('x-oss-process')).toBe(
      'image/auto-orient,1/resize,m_lfit,w_960/quality,q_82/format,webp',
    );
    expect(result).toBe(
      `${gallery}?x-oss-process=image/auto-orient,1/resize,m_lfit,w_960/quality,q_82/format,webp`,
    );
  });

  test.for<{
    name: string;
    transform: Parameters<typeof withOssImageTransform>[1];
    value: string | null;
  }>([
    {
      name: 'mode, width and height',
      transform: { width: 320, height: 240, mode: 'fill' },
      value: 'image/auto-orient,1/resize,m_fill,w_320,h_240',
    },
    {
      name: 'height only',
      transform: { height: 16 },
      value: 'image/auto-orient,1/resize,m_lfit,h_16',
    },
    {
      name: 'without auto-orient',
      transform: { autoOrient: false, format: 'png' },
      value: 'image/format,png',
    },
    { name: 'auto-orient alone', transform: {}, value: 'image/auto-orient,1' },
    { name: 'no operation at all', transform: { autoOrient: false }, value: null },
  ])('$name', ({ transform, value }) => {
    const result = new URL(withOssImageTransform(gallery, transform));
    expect(result.searchParams.get('x-oss-process')).toBe(value);
  });

  test('keeps other query parameters byte for byte and replaces on request', () => {
    const signed = `${gallery}?Expires=1&Signature=a%2Bb%3D&x-oss-process=image/resize,w_10`;
    expect(withOssImageTransform(signed, { width: 8 })).toBe(signed);
    expect(withOssImageTransform(signed, { width: 100, replaceExisting: true })).toBe(
      `${gallery}?Expires=1&Signature=a%2Bb%3D&x-oss-process=image/auto-orient,1/resize,m_lfit,w_100`,
    );
  });

  test.for<{
    name: string;
    transform: Parameters<typeof withOssImageTransform>[1];
    message: string;
  }>([
    { name: 'width below 16', transform: { width: 8 }, message: '图片宽度 参数无效' },
    { name: 'width above 4096', transform: { width: 4097 }, message: '图片宽度 参数无效' },
    { name: 'fractional height', transform: { height: 100.5 }, message: '图片高度 参数无效' },
    { name: 'quality 0', transform: { quality: 0 }, message: '图片质量 参数无效' },
    { name: 'quality 101', transform: { quality: 101 }, message: '图片质量 参数无效' },
    { name: 'NaN quality', transform: { quality: Number.NaN }, message: '图片质量 参数无效' },
  ])('refuses $name', ({ transform, message }) => {
    const error = catchError(() => withOssImageTransform(gallery, transform));
    expect(error).toMatchObject({ code: 'invalid_request', message });
  });

  test('checks the address for the given kind first', () => {
    const texture = `${CDN}/velmo/material-textures/oak.webp`;
    expect(catchError(() => withOssImageTransform(texture, { width: 64 }))).toMatchObject({
      code: 'untrusted_url',
    });
    expect(withOssImageTransform(texture, { width: 64 }, 'material-texture')).toBe(
      `${texture}?x-oss-process=image/auto-orient,1/resize,m_lfit,w_64`,
    );
  });
});

describe('trustedProductImageUrl', () => {
  const display = `${CDN}/velmo/product-catalog/2026-08-10-v1/display`;
  test.for<{ name: string; input: string; accepted: boolean }>([
    {
      name: 'webp in the 2026-08-10 display folder',
      input: `${display}/sofa.webp`,
      accepted: true,
    },
    { name: 'jpg in the 2026-08-10 display folder', input: `${display}/sofa.jpg`, accepted: false },
    { name: 'upper-case WEBP extension', input: `${display}/sofa.WEBP`, accepted: true },
    { name: 'any query', input: `${display}/sofa.webp?v=1`, accepted: false },
    { name: 'empty query', input: `${display}/sofa.webp?`, accepted: false },
    { name: 'fragment', input: `${display}/sofa.webp#a`, accepted: false },
    { name: 'masters segment', input: `${display}/masters/sofa.webp`, accepted: false },
    { name: 'MASTERS segment', input: `${display}/MASTERS/sofa.webp`, accepted: false },
    {
      name: 'masters in a file name is fine',
      input: `${display}/masters-sofa.webp`,
      accepted: true,
    },
    { name: 'encoded slash', input: `${display}/a%2Fsofa.webp`, accepted: false },
    { name: 'encoded backslash', input: `${display}/a%5csofa.webp`, accepted: false },
    { name: 'encoded dot', input: `${display}/sofa%2ewebp`, accepted: false },
    { name: 'dot-dot segment', input: `${display}/../display/sofa.webp`, accepted: false },
    { name: 'dot segment', input: `${display}/./sofa.webp`, accepted: false },
    { name: 'backslash dot-dot', input: `${display}\\..\\display\\sofa.webp`, accepted: false },
    {
      name: 'masters reached by dot-dot',
      input: `${CDN}/velmo/product-catalog/2026-08-10-v1/display/../masters/sofa.webp`,
      accepted: false,
    },
    { name: 'bare directory', input: `${display}/`, accepted: false },
    { name: 'directory without slash', input: display, accepted: false },
    {
      name: 'master folder of the catalog',
      input: `${CDN}/velmo/product-catalog/2026-08-10-v1/master/sofa.webp`,
      accepted: false,
    },
    {
      name: 'jpg in public media',
      input: `${CDN}/velmo/app-content/media/public/p/sofa.jpg`,
      accepted: true,
    },
    {
      name: 'gif in public media',
      input: `${CDN}/velmo/app-content/media/public/p/sofa.gif`,
      accepted: false,
    },
    {
      name: 'png in release products',
      input: `${CDN}/velmo/app-content/2026-08-04-v1/products/a/b.png`,
      accepted: true,
    },
    {
      name: 'texture thumbnail webp',
      input: `${CDN}/velmo/material-textures/2026-07-24-v1/thumbnails/oak.webp`,
      accepted: true,
    },
    {
      name: 'texture thumbnail png',
      input: `${CDN}/velmo/material-textures/2026-07-24-v1/thumbnails/oak.png`,
      accepted: false,
    },
    {
      name: 'product line display',
      input: `${CDN}/velmo/product-catalog/2026-08-14-hestral-v1/display/x.webp`,
      accepted: true,
    },
    {
      name: 'product line master',
      input: `${CDN}/velmo/product-catalog/2026-08-14-hestral-v1/masters/x.webp`,
      accepted: false,
    },
    { name: 'no extension', input: `${display}/sofa`, accepted: false },
    {
      name: 'plain http',
      input: `${display}/sofa.webp`.replace('https:', 'http:'),
      accepted: false,
    },
    {
      name: 'port',
      input: `${display}/sofa.webp`.replace(VELMO_STATIC_HOST, `${VELMO_STATIC_HOST}:444`),
      accepted: false,
    },
    {
      name: 'user name',
      input: `${display}/sofa.webp`.replace('https://', 'https://a@'),
      accepted: false,
    },
    {
      name: 'other host',
      input: 'https://evil.test/velmo/app-content/media/public/a.jpg',
      accepted: false,
    },
    { name: 'blank', input: '   ', accepted: false },
  ])('$name', ({ input, accepted }) => {
    expect(trustedProductImageUrl(input)).toBe(accepted ? new URL(input.trim()).href : null);
  });
});

describe('catalog addresses', () => {
  test.for<{ name: string; input: string; expected: boolean }>([
    { name: 'exact', input: HESTRAL_PRODUCT_CATALOG_URL, expected: true },
    { name: 'trimmed', input: ` ${HESTRAL_PRODUCT_CATALOG_URL} `, expected: true },
    { name: 'with a query', input: `${HESTRAL_PRODUCT_CATALOG_URL}?v=2`, expected: false },
    { name: 'with an empty query', input: `${HESTRAL_PRODUCT_CATALOG_URL}?`, expected: false },
    { name: 'with a fragment', input: `${HESTRAL_PRODUCT_CATALOG_URL}#x`, expected: false },
    {
      name: 'another file',
      input: HESTRAL_PRODUCT_CATALOG_URL.replace('catalog', 'other'),
      expected: false,
    },
    {
      name: 'normalised dot segments',
      input: HESTRAL_PRODUCT_CATALOG_URL.replace('catalog.json', 'x/../catalog.json'),
      expected: true,
    },
  ])('product line catalog: $name', ({ input, expected }) => {
    expect(isTrustedHestralProductCatalogUrl(input)).toBe(expected);
  });

  test.for<{ input: string; expected: boolean }>([
    { input: CASE_GALLERY_CATALOG_URL, expected: true },
    { input: CASE_VIDEO_CATALOG_URL, expected: true },
    { input: `${CDN}/velmo/app-content/2026-08-04-v1/catalogs/x.jpg`, expected: false },
    { input: `${CDN}/velmo/videos/cases/x.json`, expected: false },
    { input: CASE_VIDEO_CATALOG_URL.replace('https:', 'http:'), expected: false },
  ])('release catalog $input', ({ input, expected }) => {
    expect(isTrustedCatalogUrl(input)).toBe(expected);
  });
});

describe('validatedGatewayBaseUrl', () => {
  test.for<{ input: string; insecure: boolean; expected: string | null }>([
    { input: 'https://gw.velmo.test/api', insecure: false, expected: 'https://gw.velmo.test/api/' },
    { input: ' https://gw.velmo.test ', insecure: false, expected: 'https://gw.velmo.test/' },
    {
      input: 'https://gw.velmo.test:8443/a/',
      insecure: false,
      expected: 'https://gw.velmo.test:8443/a/',
    },
    { input: 'http://127.0.0.1:4096/api', insecure: true, expected: 'http://127.0.0.1:4096/api/' },
    { input: 'http://127.0.0.1:4096/api', insecure: false, expected: null },
    { input: 'http://localhost:4096', insecure: true, expected: 'http://localhost:4096/' },
    { input: 'http://[::1]:4096', insecure: true, expected: 'http://[::1]:4096/' },
    { input: 'http://gw.velmo.test', insecure: true, expected: null },
    { input: 'http://127.0.0.2', insecure: true, expected: null },
    { input: 'https://user:pw@gw.velmo.test', insecure: false, expected: null },
    { input: 'https://gw.velmo.test/?a=1', insecure: false, expected: null },
    { input: 'https://gw.velmo.test/#a', insecure: false, expected: null },
    { input: 'ftp://gw.velmo.test/', insecure: true, expected: null },
  ])('$input (insecure local: $insecure)', ({ input, insecure, expected }) => {
    if (expected !== null) {
      expect(validatedGatewayBaseUrl(input, insecure).href).toBe(expected);
      return;
    }
    const error = catchError(() => validatedGatewayBaseUrl(input, insecure));
    expect(error).toMatchObject({ code: 'invalid_configuration', message: '网关地址无效' });
    expect((error as ServiceError).cause).toBeUndefined();
  });

  test('an unparsable base keeps the parse error as cause', () => {
    const error = catchError(() => validatedGatewayBaseUrl('not a url'));
    expect(error).toMatchObject({ code: 'invalid_configuration', message: '网关地址无效' });
    expect((error as ServiceError).cause).toBeInstanceOf(TypeError);
  });

  test('endpoint paths resolve below the base', () => {
    expect(new URL('session', validatedGatewayBaseUrl('https://gw.velmo.test/api')).href).toBe(
      'https://gw.velmo.test/api/session',
    );
  });
});

function catchError(run: () => unknown): unknown {
  try {
    run();
  } catch (error) {
    return error;
  }
  throw new Error('expected a failure');
}
