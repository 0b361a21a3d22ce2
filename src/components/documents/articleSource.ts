/**
 * Where an article's text comes from: the catalog's `body`, else a text file the client carries
 * under "/content/documents/".
 */
import type { ManagedDocument } from '../../content/managedContent';
import { readResponseText } from '../../services/http';

export const ARTICLE_READ_FAILED = '图文资料读取失败';
export const ARTICLE_UNPUBLISHED = '图文资料尚未发布';

const ARTICLE_BYTE_LIMIT = 1024 * 1024;
const CARRIED_ARTICLE = /^\/content\/documents\/[A-Za-z0-9_-]+(?:\/[A-Za-z0-9_-]+)?\.(?:txt|md)$/;

/** Carried articles lie under "/content/documents/"; any other address is refused. */
export function carriedArticlePath(localUrl: string | null | undefined): string | null {
  return typeof localUrl === 'string' && CARRIED_ARTICLE.test(localUrl) ? localUrl : null;
}

async function fetchCarriedText(path: string): Promise<string> {
  const response = await globalThis.fetch(path);
  if (!response.ok) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(`${response.status}`);
  }
  return readResponseText(response, ARTICLE_BYTE_LIMIT);
}

export async function loadArticleText(
  source: Pick<ManagedDocument['source'], 'body' | 'localUrl'>,
  readText: (path: string) => Promise<string> = fetchCarriedText,
): Promise<string> {
  if (source.body !== undefined) return source.body;
  if (source.localUrl === undefined || source.localUrl === null) {
    throw new Error(ARTICLE_UNPUBLISHED);
  }
  const path = carriedArticlePath(source.localUrl);
  if (path === null) throw new Error(ARTICLE_READ_FAILED);
  try {
    return await readText(path);
  } catch (error) {
    throw new Error(ARTICLE_READ_FAILED, { cause: error });
  }
}
