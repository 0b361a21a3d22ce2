/**
 * Public document files on the content CDN: readable without signing in, whatever the catalog says
 * about their visibility, so only the public folders qualify.
 */
import { VELMO_STATIC_HOST, hasFragment, hasQuery } from './trustedUrls';

export type PublicDocumentUrlKind = 'pdf' | 'directory';

const PUBLIC_PDF_PREFIX = '/velmo/app-content/media/public/';
const APP_CONTENT_PREFIX = '/velmo/app-content/';
const MEMBER_MEDIA_PREFIX = '/velmo/app-content/media/member/';
const ENCODED_PATH_CHARACTERS = /%2e|%2f|%5c/i;

export function trustedPublicDocumentUrl(text: string, kind: PublicDocumentUrlKind): URL | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (
    url.protocol !== 'https:' ||
    url.hostname !== VELMO_STATIC_HOST ||
    url.port !== '' ||
    url.username !== '' ||
    url.password !== '' ||
    hasQuery(url) ||
    hasFragment(url) ||
    ENCODED_PATH_CHARACTERS.test(url.pathname)
  ) {
    return null;
  }
  const path = url.pathname;
  if (kind === 'pdf') {
    return path.startsWith(PUBLIC_PDF_PREFIX) && path.toLowerCase().endsWith('.pdf') ? url : null;
  }
  return path.startsWith(APP_CONTENT_PREFIX) && !path.startsWith(MEMBER_MEDIA_PREFIX) ? url : null;
}
