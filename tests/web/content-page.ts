// What the content end-to-end test drives inside Chromium: the interface's own content modules,
// bundled as one script (window.VelmoContent).
export { loginApp, sendAppLoginCode, clearAppSession } from '../../src/services/appAuth';
export { loadContentModule, ContentAccessError } from '../../src/services/contentModules';
export { loadDocuments, loadVideos } from '../../src/content/content';
export { decodeDocuments, decodeVideos } from '../../src/content/managedContent';
export { getVelmoCatalogRepositories } from '../../src/services/remoteCatalog';
export { fetchPublicContentPDF } from '../../src/services/publicContentAssets';
