/**
 * The case video page's catalog: the managed repository (content module, else the CDN catalog),
 * merged with the case videos carried in "/content/videos.json" unless the module delivered it.
 */
import { mergeCaseVideoCatalogs, type CaseVideoSource } from '../components/media/caseVideoRules';
import {
  decodeCaseVideoCatalog,
  getVelmoCatalogRepositories,
  type CaseVideoCatalog,
  type ManagedVideoCatalogResult,
} from '../services/remoteCatalog';
import { isJsonObject } from '../services/validation';
import { readContentFile, type ContentAccessOptions } from './content';

export interface CaseVideoPageData {
  readonly catalog: CaseVideoCatalog;
  readonly source: CaseVideoSource;
}

const EMPTY_CATALOG: CaseVideoCatalog = { schemaVersion: 1, categories: [], videos: [] };

/**
 * The carried case videos as a catalog, decoded by the same rules as a remote one (so an address
 * outside the case video folder is dropped); any failure gives an empty catalog.
 */
export async function carriedCaseVideoCatalog(): Promise<CaseVideoCatalog> {
  try {
    const file = await readContentFile('/content/videos.json');
    if (!isJsonObject(file)) return EMPTY_CATALOG;
    return decodeCaseVideoCatalog({
      schemaVersion: 1,
      brand: 'VELMO',
      categories: file.caseCategories,
      videos: file.caseFallbackVideos,
    });
  } catch {
    return EMPTY_CATALOG;
  }
}

export async function loadCaseVideoPage(
  options: ContentAccessOptions = {},
): Promise<CaseVideoPageData> {
  let remote: ManagedVideoCatalogResult | null = null;
  let remoteError: unknown = null;
  try {
    remote = await getVelmoCatalogRepositories().caseVideos.load({
      forceRefresh: options.forceRefresh ?? false,
    });
  } catch (error) {
    remoteError = error;
  }
  if (remote?.managed === true) return { catalog: remote.data, source: remote.source };
  const carried = await carriedCaseVideoCatalog();
  if (remote === null && carried.videos.length === 0) throw remoteError;
  return {
    catalog: mergeCaseVideoCatalogs(remote?.data ?? null, carried),
    // Without the remote catalog the carried one stands in, as a cache would.
    source: remote?.source ?? 'stale-cache',
  };
}
