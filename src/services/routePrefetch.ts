/**
 * Loads a page's code when the user shows the intent to open it (pointer over or focus on its
 * navigation entry). Only page code: never media, catalogs or players.
 */
export type PageCodeLoader = () => Promise<unknown>;

export function createRoutePrefetch(loaders: Readonly<Record<string, PageCodeLoader>>) {
  const pending = new Map<string, Promise<unknown>>();
  return (path: string): void => {
    const load = Object.hasOwn(loaders, path) ? loaders[path] : undefined;
    if (load === undefined || pending.has(path)) return;
    let started: Promise<unknown>;
    try {
      started = load();
    } catch {
      return;
    }
    pending.set(path, started);
    // A failed load is forgotten so the next intent tries again.
    started.catch(() => pending.delete(path));
  };
}

/**
 * The paths that are prefetched, each with its page's code. A page joins when it lands: only
 * "/company", "/products", "/showroom", "/videos", "/case-videos" and "/documents" belong here.
 */
const PREFETCHED_PAGES: Readonly<Record<string, PageCodeLoader>> = {
  '/company': () => import('../pages/CompanyPage'),
  '/products': () => import('../pages/ProductsPage'),
  '/showroom': () => import('../pages/SmartShowroomPage'),
  '/videos': () => import('../pages/VideosPage'),
  '/case-videos': () => import('../pages/CaseVideosPage'),
};

export const prefetchDesktopRoute = createRoutePrefetch(PREFETCHED_PAGES);
