/**
 * A page bundle's manifest and the addresses of its pictures. The manifest is the one embedded in
 * the catalog, else, for a public bundle, the file the client carries beside its pages.
 */
import { readContentFile } from '../../content/content';
import {
  decodePageManifest,
  PUBLIC_PRESENTATION,
  type ManagedDocument,
  type PageManifest,
} from '../../content/managedContent';
import { trustedPublicDocumentUrl } from '../../services/publicContentAssets';

export const MANIFEST_READ_FAILED = '分页清单读取失败';
export const MANIFEST_INCOMPLETE = '分页清单格式不完整';
export const BUNDLE_UNPUBLISHED = '分页资料尚未发布';

const CARRIED_MANIFEST = /^\/content\/documents\/[A-Za-z0-9_-]+\/[A-Za-z0-9_.-]+\.json$/;

/** Carried manifests lie under "/content/documents/{bundle}/"; any other address is refused. */
export function carriedManifestPath(localUrl: string | null | undefined): string | null {
  return typeof localUrl === 'string' && CARRIED_MANIFEST.test(localUrl) ? localUrl : null;
}

export async function loadPageManifest(
  document: Pick<ManagedDocument, 'access' | 'source'>,
  readFile: (path: string) => Promise<unknown> = readContentFile,
): Promise<PageManifest> {
  const { source } = document;
  if (source.manifest !== undefined) return source.manifest;
  if (document.access !== PUBLIC_PRESENTATION || typeof source.localUrl !== 'string') {
    throw new Error(BUNDLE_UNPUBLISHED);
  }
  const path = carriedManifestPath(source.localUrl);
  if (path === null) throw new Error(MANIFEST_READ_FAILED);
  let file: unknown;
  try {
    file = await readFile(path);
  } catch (error) {
    throw new Error(MANIFEST_READ_FAILED, { cause: error });
  }
  try {
    return decodePageManifest(file);
  } catch (error) {
    throw new Error(MANIFEST_INCOMPLETE, { cause: error });
  }
}

/** The pattern with the one-based picture number in place of "%02d", "%2d" or "%d". */
export function expandPagePattern(pattern: string, pictureIndex: number): string {
  const number = String(pictureIndex + 1);
  return pattern.replace(/%0?2d|%d/g, (placeholder) =>
    placeholder === '%d' ? number : number.padStart(2, '0'),
  );
}

const ASSET_DIRECTORY = /^[A-Za-z0-9_-]+(?:\/[A-Za-z0-9_-]+)*$/;

/**
 * The folder of a public bundle's pictures on the content CDN, ending in "/": the source's
 * `baseUrl`, else the catalog's documents folder and the bundle's `assetDirectory`. Null when
 * neither gives a public folder.
 */
export function publicPictureBase(
  source: Pick<ManagedDocument['source'], 'baseUrl' | 'assetDirectory'>,
  remoteDocumentsBaseUrl: string,
): string | null {
  let base: string;
  if (source.baseUrl !== undefined) {
    base = `${source.baseUrl.replace(/\/+$/, '')}/`;
  } else if (source.assetDirectory !== undefined && ASSET_DIRECTORY.test(source.assetDirectory)) {
    base = `${remoteDocumentsBaseUrl.replace(/\/+$/, '')}/${source.assetDirectory}/`;
  } else {
    return null;
  }
  return trustedPublicDocumentUrl(base, 'directory')?.href ?? null;
}

export type PictureKind = 'page' | 'thumbnail';

function pattern(manifest: PageManifest, kind: PictureKind): string {
  return kind === 'page' ? manifest.pagePattern : manifest.thumbnailPattern;
}

export function publicPictureUrl(
  base: string,
  manifest: PageManifest,
  kind: PictureKind,
  pictureIndex: number,
): string {
  return base + expandPagePattern(pattern(manifest, kind), pictureIndex);
}

/** The protected asset holding a picture, or null when the bundle does not list it. */
export function protectedPictureAssetId(
  source: Pick<ManagedDocument['source'], 'pageAssets' | 'thumbnailAssets'>,
  manifest: PageManifest,
  kind: PictureKind,
  pictureIndex: number,
): string | null {
  const assets = kind === 'page' ? source.pageAssets : source.thumbnailAssets;
  const path = expandPagePattern(pattern(manifest, kind), pictureIndex);
  return assets !== undefined && Object.hasOwn(assets, path) ? assets[path] : null;
}
