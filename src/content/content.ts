/**
 * The carried content files (served by the host from its assets under "/content/") and the
 * page-facing accessors of the managed content modules, which fall back to those files for modules
 * the content service has never delivered.
 */
import { currentAppSession } from '../services/appAuth';
import { loadContentModule } from '../services/contentModules';
import { isJsonObject } from '../services/validation';
import {
  decodeBrand,
  decodeDocuments,
  decodeLegacyCases,
  decodeVideos,
  PUBLIC_PRESENTATION,
  type LegacyCasesContent,
  type ManagedBrand,
  type ManagedDocuments,
  type VideosContent,
} from './managedContent';

const contentFiles = new Map<string, Promise<unknown>>();

async function fetchContentFile(path: string): Promise<unknown> {
  const response = await globalThis.fetch(path);
  if (!response.ok) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(`内容载入失败（${response.status}）`);
  }
  return response.json() as Promise<unknown>;
}

/**
 * A carried file, parsed. One request per path for the life of the page: the first outcome, data
 * or failure, is what every later caller receives.
 */
export function readContentFile(path: string): Promise<unknown> {
  let file = contentFiles.get(path);
  if (file === undefined) {
    file = fetchContentFile(path);
    contentFiles.set(path, file);
  }
  return file;
}

/** Forgets the files read so far; only tests need this. */
export function resetContentFilesForTests(): void {
  contentFiles.clear();
}

export interface ContentAccessOptions {
  readonly forceRefresh?: boolean;
}

/** The carried documents file keeps only its public entries, then decodes like the module. */
export async function carriedPublicDocuments(): Promise<ManagedDocuments> {
  const file = await readContentFile('/content/documents.json');
  const documents =
    isJsonObject(file) && Array.isArray(file.documents)
      ? file.documents.filter(
          (document) => isJsonObject(document) && document.access === PUBLIC_PRESENTATION,
        )
      : file;
  return decodeDocuments(isJsonObject(file) ? { ...file, documents } : file);
}

export async function loadDocuments(options: ContentAccessOptions = {}): Promise<ManagedDocuments> {
  const scope = currentAppSession() === null ? 'public' : 'member';
  const result = await loadContentModule('documents', decodeDocuments, {
    scope,
    progressive: true,
    forceRefresh: options.forceRefresh ?? false,
    fallback: carriedPublicDocuments,
  });
  return result.data;
}

export async function loadVideos(options: ContentAccessOptions = {}): Promise<VideosContent> {
  const result = await loadContentModule('videos', decodeVideos, {
    progressive: true,
    forceRefresh: options.forceRefresh ?? false,
    // The carried file as stored: pages read members beyond the module format from it.
    fallback: async () => (await readContentFile('/content/videos.json')) as VideosContent,
  });
  return result.data;
}

export async function loadLegacyCases(
  options: ContentAccessOptions = {},
): Promise<LegacyCasesContent> {
  const result = await loadContentModule('legacy-cases', decodeLegacyCases, {
    progressive: true,
    forceRefresh: options.forceRefresh ?? false,
    fallback: async () =>
      (await readContentFile('/content/legacy-cases.json')) as LegacyCasesContent,
  });
  return result.data;
}

export async function loadBrand(options: ContentAccessOptions = {}): Promise<ManagedBrand> {
  const result = await loadContentModule('brand', decodeBrand, {
    progressive: true,
    forceRefresh: options.forceRefresh ?? false,
    fallback: () => ({ hero: {}, company: {} }),
  });
  return result.data;
}
