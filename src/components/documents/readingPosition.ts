/**
 * Where the page-bundle reader opens: the page a link asks for, else the reader's remembered page,
 * else the first. A remembered page is stored per document under "velmo.document.progress.{id}"
 * together with the account that read it, and is checked when read: another account's position,
 * a damaged value or a value from before positions carried their account is ignored.
 */
import type { AppUser } from '../../services/appAuth';

export const READING_PROGRESS_PREFIX = 'velmo.document.progress.';

export function readingProgressKey(documentId: string): string {
  return READING_PROGRESS_PREFIX + documentId;
}

/** Whose reading position it is: tenant, dealer and user, unchanged by a change of roles. */
export function readingAccount(user: Pick<AppUser, 'tenantId' | 'dealerId' | 'userId'>): string {
  return `${user.tenantId}/${user.dealerId}/${user.userId}`;
}

const PAGE_NUMBER = /^[1-9][0-9]{0,8}$/;

/** The zero-based page a `?page=` value asks for: positive whole numbers only, else null. */
export function requestedPageIndex(value: string | null): number | null {
  if (value === null || !PAGE_NUMBER.test(value)) return null;
  return Number(value) - 1;
}

interface StoredProgress {
  readonly account: string;
  readonly page: number;
}

export function storedProgressText(account: string, page: number): string {
  return JSON.stringify({ account, page } satisfies StoredProgress);
}

/** The remembered zero-based page of this account, or null when there is none worth using. */
export function readStoredProgress(text: string | null, account: string): number | null {
  if (text === null || text.length > 1_000) return null;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof stored !== 'object' || stored === null) return null;
  const { account: owner, page } = stored as Partial<Record<keyof StoredProgress, unknown>>;
  if (owner !== account) return null;
  return typeof page === 'number' && Number.isSafeInteger(page) && page >= 0 ? page : null;
}

/** The page to open: requested, else remembered, else 0; clamped once the page count is known. */
export function initialPageIndex(
  requested: number | null,
  remembered: number | null,
  pageCount: number | null,
): number {
  const page = requested ?? remembered ?? 0;
  return pageCount === null ? page : Math.min(Math.max(0, page), Math.max(0, pageCount - 1));
}
