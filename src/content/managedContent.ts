/**
 * Managed content formats delivered by the content service, and their decoders. A decoder raises on
 * any violation; members a format does not name are dropped.
 */
import * as v from 'valibot';

import { trustedPublicDocumentUrl } from '../services/publicContentAssets';
import { VELMO_STATIC_HOST, hasFragment } from '../services/trustedUrls';

/**
 * Videos, covers, legacy case pictures and brand pictures must come from the content CDN over HTTPS,
 * below "/velmo/". A query is allowed (signed or processed variants carry one).
 */
export function officialMediaURL(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return (
    url.protocol === 'https:' &&
    url.hostname === VELMO_STATIC_HOST &&
    url.username === '' &&
    url.password === '' &&
    url.port === '' &&
    !hasFragment(url) &&
    url.pathname.startsWith('/velmo/')
  );
}

const TEXT_MAX = 20_000;

/** A string of at most 20,000 characters, empty when absent. */
const text = v.nullish(v.pipe(v.string(), v.maxLength(TEXT_MAX)), '');
const optionalString = v.optional(v.pipe(v.string(), v.maxLength(TEXT_MAX)));
const nullableString = v.nullish(v.string(), null);
const id = v.pipe(v.string(), v.minLength(1), v.maxLength(128));
const media = v.pipe(v.string(), v.check(officialMediaURL, 'not CDN media'));
const integer = v.pipe(v.number(), v.integer(), v.safeInteger());
const count = v.nullish(v.pipe(integer, v.minValue(0)), 0);
const texts = (maximum: number) =>
  v.nullish(v.pipe(v.array(v.pipe(v.string(), v.maxLength(TEXT_MAX))), v.maxLength(maximum)), []);
const list = <const T extends v.GenericSchema>(item: T, maximum: number) =>
  v.pipe(v.array(item), v.maxLength(maximum));
const textMap = v.record(v.string(), v.string());

/** The first problem of a value that does not fit its format, as the decoder's failure. */
export function decodeWith<const T extends v.GenericSchema>(
  schema: T,
  value: unknown,
): v.InferOutput<T> {
  const result = v.safeParse(schema, value, { abortEarly: true });
  if (result.success) return result.output;
  const path = v.getDotPath(result.issues[0]);
  throw new Error(path === null ? '栏目内容格式无效' : `栏目内容字段 ${path} 无效`, {
    cause: result.issues,
  });
}

// ---- videos -------------------------------------------------------------------------------

const Video = v.object({
  id,
  title: text,
  subtitle: text,
  categoryId: text,
  coverUrl: v.nullish(media, null),
  coverResource: nullableString,
  duration: text,
  videoUrl: media,
  sourceOrder: v.nullish(integer, 0),
});
export type ManagedVideo = v.InferOutput<typeof Video>;

const VideosContent = v.object({
  brandVideos: list(Video, 10_000),
  caseFallbackVideos: v.nullish(v.array(Video), []),
});
export type VideosContent = v.InferOutput<typeof VideosContent>;

export function decodeVideos(value: unknown): VideosContent {
  return decodeWith(VideosContent, value);
}

// ---- legacy cases -------------------------------------------------------------------------

const LegacyCasesContent = v.object({
  categories: list(v.object({ id, title: text, shortTitle: text, itemCount: count }), 500),
  cases: list(
    v.object({
      id,
      title: text,
      subtitle: text,
      categoryId: text,
      imageUrl: media,
      thumbnailUrl: media,
      aspectRatio: v.nullish(v.pipe(v.number(), v.finite(), v.gtValue(0)), 1),
      description: text,
    }),
    20_000,
  ),
});
export type LegacyCasesContent = v.InferOutput<typeof LegacyCasesContent>;

export function decodeLegacyCases(value: unknown): LegacyCasesContent {
  return decodeWith(LegacyCasesContent, value);
}

// ---- brand --------------------------------------------------------------------------------

const ordinal = v.nullish(v.union([integer, v.pipe(v.string(), v.maxLength(TEXT_MAX))]));

const ManagedBrand = v.object({
  hero: v.nullish(
    v.object({
      eyebrow: optionalString,
      title: optionalString,
      subtitle: optionalString,
      actionTitle: optionalString,
      imageUrl: v.optional(media),
    }),
    {},
  ),
  company: v.nullish(
    v.object({
      title: optionalString,
      summary: optionalString,
      positioning: optionalString,
      facts: v.optional(list(v.pipe(v.string(), v.maxLength(TEXT_MAX)), 500)),
      stats: v.optional(v.array(v.object({ id: text, value: text, label: text }))),
      sourceUrl: v.optional(v.string()),
    }),
    {},
  ),
  chapters: v.optional(
    list(
      v.object({
        id,
        index: ordinal,
        label: text,
        eyebrow: text,
        title: text,
        lead: text,
        paragraphs: texts(10_000),
        bullets: texts(10_000),
      }),
      100,
    ),
  ),
  milestones: v.optional(
    list(v.object({ index: ordinal, marker: text, place: text, title: text, body: text }), 100),
  ),
  materialPartners: v.optional(
    list(
      v.object({
        id,
        name: text,
        origin: text,
        logoUrl: media,
        logoVariant: v.nullish(v.picklist(['ultrawide', 'wide', 'compact']), 'wide'),
      }),
      100,
    ),
  ),
});
export type ManagedBrand = v.InferOutput<typeof ManagedBrand>;

export function decodeBrand(value: unknown): ManagedBrand {
  return decodeWith(ManagedBrand, value);
}

// ---- showroom policy ----------------------------------------------------------------------

const ShowroomPolicy = v.object({
  visibleTopCategories: list(
    v.object({ id, title: text, sourceOrder: v.nullish(integer, 0) }),
    500,
  ),
  titleAliases: v.nullish(textMap, {}),
});
export type ShowroomPolicy = v.InferOutput<typeof ShowroomPolicy>;

export function decodeShowroom(value: unknown): ShowroomPolicy {
  return decodeWith(ShowroomPolicy, value);
}

// ---- documents ----------------------------------------------------------------------------

const positive = v.pipe(v.number(), v.finite(), v.gtValue(0));

const PageManifest = v.object({
  id,
  version: v.optional(integer),
  title: text,
  pageArrangement: v.optional(v.picklist(['single_pages', 'cover_spreads'])),
  spreadCount: v.pipe(integer, v.minValue(1), v.maxValue(10_000)),
  singlePageCount: v.pipe(integer, v.minValue(1), v.maxValue(20_000)),
  spreadWidth: positive,
  spreadHeight: positive,
  pagePattern: v.string(),
  thumbnailPattern: v.string(),
  sourceSha256: v.optional(v.string()),
});
export type PageManifest = v.InferOutput<typeof PageManifest>;

const ManagedDocumentSource = v.object({
  type: v.picklist([
    'generated',
    'article',
    'pageBundle',
    'website',
    'privateAsset',
    'publicAsset',
  ]),
  localUrl: v.optional(v.nullable(v.string())),
  url: v.optional(v.string()),
  body: v.optional(v.pipe(v.string(), v.maxLength(1_000_000))),
  assetDirectory: v.optional(v.string()),
  manifestFileName: v.optional(v.string()),
  format: v.optional(v.picklist(['PRINT_SPREADS', 'SINGLE_PAGES'])),
  relatedDocumentId: v.optional(v.nullable(v.string())),
  relatedActionTitle: v.optional(v.nullable(v.string())),
  assetId: v.optional(v.string()),
  mimeType: v.optional(v.string()),
  manifest: v.optional(PageManifest),
  baseUrl: v.optional(v.string()),
  pageAssets: v.optional(textMap),
  thumbnailAssets: v.optional(textMap),
});
export type ManagedDocumentSource = v.InferOutput<typeof ManagedDocumentSource>;

export const PUBLIC_PRESENTATION = 'PUBLIC_PRESENTATION';

const ManagedDocument = v.object({
  id,
  title: text,
  subtitle: text,
  typeLabel: text,
  pageCount: count,
  kind: text,
  section: text,
  access: v.nullish(
    v.picklist([PUBLIC_PRESENTATION, 'INTERNAL_REFERENCE', 'RESTRICTED_ARCHIVE']),
    'INTERNAL_REFERENCE',
  ),
  notice: v.optional(v.nullable(v.string())),
  isListed: v.nullish(v.boolean(), true),
  source: ManagedDocumentSource,
  category: v.optional(v.string()),
  sectionTitle: v.optional(v.string()),
  imageUrl: v.optional(v.nullable(v.string())),
  thumbnailUrl: v.optional(v.nullable(v.string())),
});
export type ManagedDocument = v.InferOutput<typeof ManagedDocument>;

const ManagedDocuments = v.object({
  schemaVersion: v.nullish(integer, 1),
  remoteDocumentsBaseUrl: v.nullish(v.string(), ''),
  sections: v.nullish(list(v.object({ id, title: text, subtitle: text }), 100), []),
  documents: list(ManagedDocument, 10_000),
});
export type ManagedDocuments = v.InferOutput<typeof ManagedDocuments>;

const PAGE_PATTERN = /^(?:pages\/|thumbnails\/)?[A-Za-z0-9_.%/-]*$/;

function validPagePattern(pattern: string): boolean {
  return PAGE_PATTERN.test(pattern) && !pattern.includes('..') && !pattern.startsWith('/');
}

/** The rules that tie a document's members together; each failure fails the whole module. */
function checkDocument(document: ManagedDocument): void {
  const { source } = document;
  const isPublic = document.access === PUBLIC_PRESENTATION;
  if (!isPublic && typeof source.localUrl === 'string') {
    throw new Error('登录可见资料必须使用接口内容，不再读取旧内置文件');
  }
  if (source.type === 'publicAsset') {
    if (
      source.url === undefined ||
      trustedPublicDocumentUrl(source.url, 'pdf') === null ||
      source.mimeType !== 'application/pdf'
    ) {
      throw new Error('公开 PDF 地址或文件类型无效');
    }
  }
  if (source.type === 'privateAsset' && !source.assetId) {
    throw new Error('私有资料缺少资源标识');
  }
  if (source.type === 'pageBundle') {
    if (
      source.baseUrl !== undefined &&
      trustedPublicDocumentUrl(source.baseUrl, 'directory') === null
    ) {
      throw new Error('分页图片地址不在公开 OSS 范围内');
    }
    if (
      !isPublic &&
      (source.manifest === undefined ||
        (source.baseUrl === undefined && source.pageAssets === undefined))
    ) {
      throw new Error('登录可见分页资料缺少排版或文件地址');
    }
  }
  const manifest = source.manifest;
  if (
    manifest !== undefined &&
    (!validPagePattern(manifest.pagePattern) || !validPagePattern(manifest.thumbnailPattern))
  ) {
    throw new Error('分页图片路径无效');
  }
}

/** A manifest file read beside its page pictures, held to the rules of an embedded one. */
export function decodePageManifest(value: unknown): PageManifest {
  const manifest = decodeWith(PageManifest, value);
  if (!validPagePattern(manifest.pagePattern) || !validPagePattern(manifest.thumbnailPattern)) {
    throw new Error('分页图片路径无效');
  }
  return manifest;
}

export function decodeDocuments(value: unknown): ManagedDocuments {
  const decoded = decodeWith(ManagedDocuments, value);
  const ids = new Set<string>();
  for (const document of decoded.documents) {
    if (ids.has(document.id)) throw new Error('资料ID重复');
    ids.add(document.id);
    checkDocument(document);
  }
  return decoded;
}
