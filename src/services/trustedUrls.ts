/**
 * Which addresses the interface may render, download or request. Media is pinned to the content
 * CDN over HTTPS and to a fixed path prefix per kind of resource; anything that could smuggle another
 * destination (credentials, ports, fragments, traversal) is refused. A failed check never falls back
 * to the unchecked address.
 */
import { deploymentProfile } from '../config/profile';
import { ServiceError } from './errors';

/** Host name of the content CDN (an object-storage bucket with an image-processing service). */
export const VELMO_STATIC_HOST = deploymentProfile.cdnHost.toLowerCase();
export const VELMO_STATIC_ORIGIN = `https://${VELMO_STATIC_HOST}`;
/** Image storage of the document-analysis service; its pictures appear inside knowledge answers. */
export const VELMO_DOCUMENT_ANALYSIS_IMAGE_HOST =
  deploymentProfile.documentAnalysisImageHost.toLowerCase();

export const VELMO_CONTENT_VERSION = '2026-08-04-v1';
export const VELMO_CONTENT_BASE_URL = `${VELMO_STATIC_ORIGIN}/velmo/app-content/${VELMO_CONTENT_VERSION}/`;
export const CASE_GALLERY_CATALOG_URL = `${VELMO_CONTENT_BASE_URL}catalogs/VelmoCaseGalleryCatalog.json`;
export const CASE_VIDEO_CATALOG_URL = `${VELMO_CONTENT_BASE_URL}catalogs/VelmoCaseVideoCatalog.json`;
export const HESTRAL_PRODUCT_CATALOG_BASE_URL = `${VELMO_STATIC_ORIGIN}/velmo/product-catalog/2026-08-14-hestral-v1/`;
export const HESTRAL_PRODUCT_CATALOG_URL = `${HESTRAL_PRODUCT_CATALOG_BASE_URL}catalog.json`;

/** Accepted for every kind except "knowledge-image". */
export const PUBLIC_MEDIA_PREFIX = '/velmo/app-content/media/public/';

export const TRUSTED_RESOURCE_PREFIXES = {
  'app-content': `/velmo/app-content/${VELMO_CONTENT_VERSION}/`,
  'case-gallery-image': '/velmo/picture-gallery/',
  'case-video': '/velmo/videos/cases/',
  'brand-video': '/velmo/videos/brand/',
  'ai-tutorial': '/velmo/videos/ai-tutorials/',
  'material-texture': '/velmo/material-textures/',
} as const;

export type TrustedResourceKind = keyof typeof TRUSTED_RESOURCE_PREFIXES | 'knowledge-image';

const KNOWLEDGE_IMAGE_EXTENSIONS: ReadonlySet<string> = new Set([
  'jpg',
  'jpeg',
  'png',
  'webp',
  'heic',
  'heif',
]);

const RASTER = ['jpg', 'jpeg', 'png', 'webp'] as const;
const WEBP = ['webp'] as const;
const HESTRAL_BASE_PATH = new URL(HESTRAL_PRODUCT_CATALOG_BASE_URL).pathname;

/** Directories product pictures may come from; the first that matches decides. No master folders. */
const PRODUCT_IMAGE_DIRECTORIES: readonly (readonly [string, readonly string[]])[] = [
  [PUBLIC_MEDIA_PREFIX, RASTER],
  [`/velmo/app-content/${VELMO_CONTENT_VERSION}/products/`, RASTER],
  ['/velmo/material-textures/2026-07-24-v1/display/', WEBP],
  ['/velmo/material-textures/2026-07-24-v1/thumbnails/', WEBP],
  ['/velmo/product-catalog/2026-08-10-v1/display/', WEBP],
  ['/velmo/product-catalog/2026-08-10-v1/thumbnails/', WEBP],
  [`${HESTRAL_BASE_PATH}display/`, WEBP],
  [`${HESTRAL_BASE_PATH}thumbnails/`, WEBP],
];

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/**
 * An empty "#" or "?" still counts: the serialised form keeps it, and it is not ours to drop.
 * Neither character can appear unescaped elsewhere in a serialised http(s) URL.
 */
export function hasFragment(url: URL): boolean {
  return url.href.includes('#');
}

export function hasQuery(url: URL): boolean {
  return url.search !== '' || url.href.split('#', 1)[0].includes('?');
}

function hasCredentials(url: URL): boolean {
  return url.username !== '' || url.password !== '';
}

/** No user name, no password, no explicit port, no fragment, and not a folder address. */
function hasSafeParts(url: URL): boolean {
  return (
    !hasCredentials(url) && url.port === '' && !hasFragment(url) && !url.pathname.endsWith('/')
  );
}

function extensionOf(text: string): string | null {
  const dot = text.lastIndexOf('.');
  return dot < 0 ? null : text.slice(dot + 1).toLowerCase();
}

export function trustedResourceUrl(text: string, kind: TrustedResourceKind): URL | null {
  let candidate = text.trim();
  if (kind === 'knowledge-image') {
    const parsed = parseUrl(candidate);
    if (parsed === null) return null;
    if (parsed.protocol === 'http:' && parsed.hostname === VELMO_DOCUMENT_ANALYSIS_IMAGE_HOST) {
      parsed.protocol = 'https:';
      candidate = parsed.href;
    }
  }

  const url = parseUrl(candidate);
  if (url === null || url.protocol !== 'https:' || !hasSafeParts(url)) return null;

  if (kind === 'knowledge-image') {
    if (url.hostname !== VELMO_STATIC_HOST && url.hostname !== VELMO_DOCUMENT_ANALYSIS_IMAGE_HOST) {
      return null;
    }
    const lastSegment = url.pathname.slice(url.pathname.lastIndexOf('/') + 1);
    const extension = extensionOf(lastSegment);
    return extension !== null && KNOWLEDGE_IMAGE_EXTENSIONS.has(extension) ? url : null;
  }

  if (url.hostname !== VELMO_STATIC_HOST) return null;
  // Dot segments, also percent-encoded ones, were resolved by parsing, so climbing out of a prefix
  // fails here.
  const path = url.pathname;
  if (!path.startsWith(TRUSTED_RESOURCE_PREFIXES[kind]) && !path.startsWith(PUBLIC_MEDIA_PREFIX)) {
    return null;
  }
  return url;
}

export function requireTrustedResourceUrl(text: string, kind: TrustedResourceKind): URL {
  const url = trustedResourceUrl(text, kind);
  if (url === null) throw new ServiceError('untrusted_url', '资源地址不在可信范围内');
  return url;
}

export type OssImageMode = 'lfit' | 'mfit' | 'fill' | 'pad' | 'fixed';
export type OssImageFormat = 'webp' | 'jpg' | 'png';
export type OssTransformKind = 'case-gallery-image' | 'material-texture' | 'app-content';

export interface OssImageTransform {
  readonly width?: number;
  readonly height?: number;
  readonly mode?: OssImageMode;
  readonly quality?: number;
  readonly format?: OssImageFormat;
  readonly autoOrient?: boolean;
  readonly replaceExisting?: boolean;
}

const OSS_PROCESS_PARAMETER = 'x-oss-process';

function checkInteger(value: number | undefined, minimum: number, maximum: number, name: string) {
  if (value === undefined) return;
  if (!Number.isInteger(value) || value < minimum || value > maximum) {
    throw new ServiceError('invalid_request', `${name} 参数无效`);
  }
}

/** Query text without any "x-oss-process" pair; every other pair is kept byte for byte. */
function queryWithoutProcessing(url: URL): string[] {
  if (url.search.length <= 1) return [];
  return url.search
    .slice(1)
    .split('&')
    .filter((pair) => {
      const name = pair.split('=', 1)[0];
      try {
        return decodeURIComponent(name.replace(/\+/g, ' ')) !== OSS_PROCESS_PARAMETER;
      } catch {
        return true;
      }
    });
}

/** Adds the CDN's image-processing instructions to a trusted picture address. */
export function withOssImageTransform(
  text: string,
  transform: OssImageTransform,
  kind: OssTransformKind = 'case-gallery-image',
): string {
  const url = requireTrustedResourceUrl(text, kind);
  // Curated or signed transformations already on the address win.
  if (url.searchParams.has(OSS_PROCESS_PARAMETER) && !transform.replaceExisting) return url.href;

  checkInteger(transform.width, 16, 4096, '图片宽度');
  checkInteger(transform.height, 16, 4096, '图片高度');
  checkInteger(transform.quality, 1, 100, '图片质量');

  const operations: string[] = [];
  if (transform.autoOrient !== false) operations.push('auto-orient,1');
  if (transform.width !== undefined || transform.height !== undefined) {
    const resize = [`m_${transform.mode ?? 'lfit'}`];
    if (transform.width !== undefined) resize.push(`w_${transform.width}`);
    if (transform.height !== undefined) resize.push(`h_${transform.height}`);
    operations.push(`resize,${resize.join(',')}`);
  }
  if (transform.quality !== undefined) operations.push(`quality,q_${transform.quality}`);
  if (transform.format !== undefined) operations.push(`format,${transform.format}`);
  if (operations.length === 0) return url.href;

  const pairs = queryWithoutProcessing(url);
  pairs.push(`${OSS_PROCESS_PARAMETER}=image/${operations.join('/')}`);
  url.search = `?${pairs.join('&')}`;
  return url.href;
}

export function trustedKnowledgeImageUrl(text: string): string | null {
  return trustedResourceUrl(text, 'knowledge-image')?.href ?? null;
}

const REFUSED_RAW_SEGMENTS: ReadonlySet<string> = new Set(['.', '..', 'masters']);
const ENCODED_PATH_CHARACTERS = /%2e|%2f|%5c/i;

/** Product pictures are immutable release files: fixed folders and extensions, never a query. */
export function trustedProductImageUrl(text: string): string | null {
  const candidate = text.trim();
  if (candidate === '') return null;
  // Checked on the raw text: parsing would quietly resolve what these try to smuggle.
  if (candidate.split(/[/\\]/).some((segment) => REFUSED_RAW_SEGMENTS.has(segment.toLowerCase()))) {
    return null;
  }
  if (ENCODED_PATH_CHARACTERS.test(candidate)) return null;

  const url = parseUrl(candidate);
  if (url === null || url.protocol !== 'https:' || url.hostname !== VELMO_STATIC_HOST) return null;
  if (!hasSafeParts(url) || hasQuery(url)) return null;

  const path = url.pathname;
  const directory = PRODUCT_IMAGE_DIRECTORIES.find(
    ([prefix]) => path.startsWith(prefix) && path.length > prefix.length,
  );
  if (directory === undefined) return null;
  const extension = extensionOf(path);
  return extension !== null && directory[1].includes(extension) ? url.href : null;
}

export function isTrustedHestralProductCatalogUrl(text: string): boolean {
  const url = parseUrl(text.trim());
  if (url === null || hasQuery(url) || hasFragment(url)) return false;
  return url.href === HESTRAL_PRODUCT_CATALOG_URL;
}

export function isTrustedCatalogUrl(text: string): boolean {
  return trustedResourceUrl(text, 'app-content')?.pathname.endsWith('.json') ?? false;
}

const LOCAL_HOSTS: ReadonlySet<string> = new Set(['localhost', '127.0.0.1', '[::1]', '::1']);

/** A gateway base address; the path always ends with "/" so endpoint paths resolve below it. */
export function validatedGatewayBaseUrl(text: string, allowInsecureLocalhost = false): URL {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch (error) {
    throw new ServiceError('invalid_configuration', '网关地址无效', { cause: error });
  }
  const insecureAllowed =
    allowInsecureLocalhost && url.protocol === 'http:' && LOCAL_HOSTS.has(url.hostname);
  if (
    (url.protocol !== 'https:' && !insecureAllowed) ||
    hasCredentials(url) ||
    hasQuery(url) ||
    hasFragment(url)
  ) {
    throw new ServiceError('invalid_configuration', '网关地址无效');
  }
  if (!url.pathname.endsWith('/')) url.pathname = `${url.pathname}/`;
  return url;
}
