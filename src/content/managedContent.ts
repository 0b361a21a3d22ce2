/**
 * Managed content formats delivered by the content service.
 */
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
