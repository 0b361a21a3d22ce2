// What the content end-to-end test drives inside Chromium: the interface's own content modules,
// bundled as one script (window.VelmoContent).
export { loginApp, sendAppLoginCode, clearAppSession } from '../../src/services/appAuth';
export { loadContentModule, ContentAccessError } from '../../src/services/contentModules';
export { loadDocuments, loadVideos } from '../../src/content/content';
export { decodeDocuments, decodeVideos } from '../../src/content/managedContent';
export { getVelmoCatalogRepositories } from '../../src/services/remoteCatalog';
export { fetchPublicContentPDF } from '../../src/services/publicContentAssets';

import { createVelmoCatalogRepositories } from '../../src/services/remoteCatalog';
import { createRuntimeAdapter } from '../../src/services/runtime';

/** The case video catalog straight from the CDN (no content module in front, nothing stored). */
export async function loadCdnCaseVideoCatalog(): Promise<number> {
  const stored = new Map<string, string>();
  const cache = {
    get: async (key: string) => stored.get(key) ?? null,
    set: async (key: string, value: string) => void stored.set(key, value),
    remove: async (key: string) => void stored.delete(key),
  };
  const repositories = createVelmoCatalogRepositories(createRuntimeAdapter({ cache }));
  const result = await repositories.caseVideos.load();
  return result.data.videos.length;
}
