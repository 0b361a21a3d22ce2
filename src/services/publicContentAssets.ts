/**
 * Public document files on the content CDN: readable without signing in, whatever the catalog says
 * about their visibility, so only the public folders qualify.
 */
import { ServiceError } from './errors';
import { createRequestAbortContext, mapNetworkError, readResponseBytes } from './http';
import { nativeAwareFetch } from './runtime';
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

const PDF_TIMEOUT_MS = 60_000;
export const DEFAULT_PDF_BYTE_LIMIT = 100 * 1024 * 1024;
const PDF_SIGNATURE = [0x25, 0x50, 0x44, 0x46, 0x2d]; // "%PDF-"

export function mediaTypeOf(response: Response): string {
  return (response.headers.get('content-type') ?? '').split(';', 1)[0].trim().toLowerCase();
}

/** The body within the limit; `tooLarge` is the message when it is not. */
export async function readLimitedBody(
  response: Response,
  limit: number,
  tooLarge: string,
): Promise<Uint8Array> {
  try {
    return await readResponseBytes(response, limit);
  } catch (error) {
    if (error instanceof ServiceError && error.code === 'response_too_large') {
      throw new ServiceError('response_too_large', tooLarge, { cause: error });
    }
    throw error;
  }
}

/** A public PDF document from the content CDN, checked to be a PDF by its first bytes. */
export async function fetchPublicContentPDF(
  text: string,
  byteLimit: number = DEFAULT_PDF_BYTE_LIMIT,
): Promise<Blob> {
  const url = trustedPublicDocumentUrl(text, 'pdf');
  if (url === null) throw new ServiceError('untrusted_url', '资料文件地址不在公开 OSS 范围内');
  const context = createRequestAbortContext(PDF_TIMEOUT_MS);
  try {
    // Inside the desktop host redirects are followed regardless: the final address check is what
    // protects there.
    const response = await nativeAwareFetch(url.href, {
      credentials: 'omit',
      referrerPolicy: 'no-referrer',
      redirect: 'error',
      cache: 'no-store',
      signal: context.signal,
    });
    if (!response.ok || response.body === null) {
      await response.body?.cancel().catch(() => undefined);
      throw new ServiceError('service_unavailable', '资料文件暂时无法读取', {
        status: response.status,
        retryable: true,
      });
    }
    if (response.url !== '' && trustedPublicDocumentUrl(response.url, 'pdf') === null) {
      await response.body.cancel().catch(() => undefined);
      throw new ServiceError('untrusted_url', '资料下载跳转到了不可信地址');
    }
    if (mediaTypeOf(response) !== 'application/pdf') {
      await response.body.cancel().catch(() => undefined);
      throw new ServiceError('bad_response', '资料文件不是 PDF');
    }
    const bytes = await readLimitedBody(response, byteLimit, '资料文件超过允许大小');
    if (!PDF_SIGNATURE.every((byte, index) => bytes[index] === byte)) {
      throw new ServiceError('bad_response', '资料文件内容不是 PDF');
    }
    return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/pdf' });
  } catch (error) {
    throw mapNetworkError(error, context, '资料文件暂时无法读取');
  } finally {
    context.cleanup();
  }
}
