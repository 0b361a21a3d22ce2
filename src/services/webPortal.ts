/**
 * The web portal's rules: which outside sites the client shows inside itself, under which title,
 * and which of them must open in an application window because they refuse to be framed.
 */
import { deploymentProfile } from '../config/profile';

export const PORTAL_PATH = '/browser';
export const BRAND_WEBSITE_TITLE = '维尔墨品牌官网';
export const DEFAULT_PORTAL_TITLE = '网页内容';
const TITLE_MAX_CHARACTERS = 24;

const { brandWebsiteOrigin, sisterBrandWebsiteOrigin, designService } = deploymentProfile;

/** The five portal origins (exact origin match) with their known titles. */
const PORTAL_TITLES: ReadonlyMap<string, string> = new Map([
  [new URL(brandWebsiteOrigin).origin, BRAND_WEBSITE_TITLE],
  [new URL(sisterBrandWebsiteOrigin).origin, '莫汶德官网'],
  [new URL(designService.inspirationOrigin).origin, '梦享家'],
  [new URL(designService.editorOrigin).origin, '奥设计'],
  [new URL(designService.signInOrigin).origin, '奥设计'],
]);

/** The address when it parses, lies on a portal origin over HTTPS and carries no credentials. */
export function validatedPortalUrl(raw: string | null | undefined): URL | null {
  if (raw === null || raw === undefined) return null;
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return null;
  return PORTAL_TITLES.has(url.origin) ? url : null;
}

/** The brand website refuses to be framed: it always opens in an application window. */
export function portalRequiresApplicationWindow(url: URL): boolean {
  return url.origin === new URL(brandWebsiteOrigin).origin;
}

/** The known title of the address's origin, else the given title (trimmed, 24 characters), else a default. */
export function portalTitle(url: URL | null, title: string | null | undefined): string {
  const known = url === null ? undefined : PORTAL_TITLES.get(url.origin);
  if (known !== undefined) return known;
  const given = Array.from(title?.trim() ?? '')
    .slice(0, TITLE_MAX_CHARACTERS)
    .join('');
  return given === '' ? DEFAULT_PORTAL_TITLE : given;
}

/** The route that shows `address` in the web portal. */
export function portalRoute(address: string, title: string): string {
  return `${PORTAL_PATH}?url=${encodeURIComponent(address)}&title=${encodeURIComponent(title)}`;
}

export interface ScreenArea {
  readonly availWidth: number;
  readonly availHeight: number;
}

/** An application window's size: nearly the whole screen, never below 1,024 × 700. */
export function applicationWindowSize(screen: ScreenArea): { width: number; height: number } {
  return {
    width: Math.max(1024, Math.floor(0.92 * screen.availWidth)),
    height: Math.max(700, Math.floor(0.9 * screen.availHeight)),
  };
}
