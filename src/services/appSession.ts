/**
 * Pure rules of the signed-in session: the user and session records, the principal, the
 * permission table, the dealer identity line, and how a stored record or a server answer becomes
 * a session. No storage and no network here (`appAuth` does those).
 */
import { isJsonObject } from './validation';

export interface AppUser {
  readonly userId: number;
  readonly tenantId: number;
  readonly tenantCode: string;
  readonly tenantName: string;
  readonly dealerId: number;
  readonly dealerCode: string;
  readonly dealerName: string;
  readonly username: string;
  readonly nickname: string;
  readonly avatar?: string;
  readonly mobile?: string;
  readonly roles?: readonly string[];
  /** Absent: the server predates permissions and grants everything. */
  readonly permissions?: readonly string[];
}

export interface AppSession {
  readonly accessToken: string;
  readonly tokenType: 'Bearer';
  /** Milliseconds since the epoch. */
  readonly expiresAt: number;
  /** In the desktop host, `REFRESH_TOKEN_MARKER`: the token itself lives in the secret store. */
  readonly refreshToken?: string;
  readonly refreshExpiresAt?: number;
  readonly user: AppUser;
}

/** Stands in the stored session for a refresh token kept in the system's secret store. */
export const REFRESH_TOKEN_MARKER = '__cajbf_ruymqw_nftrfm_vlujv__';

/** A session is refreshed when its access token has less than this left. */
export const APP_TOKEN_REFRESH_WINDOW_MS = 5 * 60 * 1000;

export const VELMO_APP_PERMISSIONS = {
  access: 'velmo.app.access',
  showroom: 'velmo.showroom.read',
  factoryLive: 'velmo.factory_live.view',
  knowledge: 'velmo.knowledge.use',
  speech: 'velmo.speech.use',
  oru: 'velmo.oru.use',
} as const;

export type AppPermission = (typeof VELMO_APP_PERMISSIONS)[keyof typeof VELMO_APP_PERMISSIONS];

/** Answer codes that prove a session invalid (as opposed to a passing failure). */
export const INVALID_SESSION_CODES: ReadonlySet<string> = new Set([
  'account_unavailable',
  'invalid_refresh_token',
  'invalid_token',
  'refresh_token_expired',
  'refresh_token_revoked',
  'session_expired',
  'session_revoked',
  'token_expired',
  'unauthorized',
]);

export function hasAppPermission(user: AppUser | null | undefined, permission: string): boolean {
  if (!user) return false;
  if (user.permissions === undefined || user.permissions === null) return true;
  return user.permissions.includes(permission);
}

/** "user:tenant:dealer": two sessions belong to one account exactly when these are equal. */
export function appPrincipal(user: AppUser): string {
  return `${user.userId}:${user.tenantId}:${user.dealerId}`;
}

/** Identifies one version of a session: its account and the tokens it holds. */
export function sessionVersion(session: AppSession): string {
  return JSON.stringify([
    appPrincipal(session.user),
    session.accessToken,
    session.refreshToken ?? null,
    session.refreshExpiresAt ?? null,
  ]);
}

export function sameSessionVersion(a: AppSession | null, b: AppSession | null): boolean {
  if (a === null || b === null) return a === b;
  return sessionVersion(a) === sessionVersion(b);
}

export interface DealerIdentity {
  readonly name: string;
  readonly dealerCode?: string;
  readonly tenantName?: string;
  readonly summary: string;
}

function trimmedText(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const text = value.trim();
  return text === '' ? undefined : text;
}

export function dealerIdentity(user: AppUser): DealerIdentity {
  const dealerCode = trimmedText(user.dealerCode);
  const tenantName = trimmedText(user.tenantName);
  const parts = [
    dealerCode === undefined ? null : `经销商编码 ${dealerCode}`,
    tenantName === undefined ? null : `所属租户 ${tenantName}`,
  ].filter((part): part is string => part !== null);
  return {
    name: trimmedText(user.dealerName) ?? '经销商账户',
    ...(dealerCode === undefined ? {} : { dealerCode }),
    ...(tenantName === undefined ? {} : { tenantName }),
    summary: parts.length === 0 ? '账户信息待完善' : parts.join(' · '),
  };
}

/** The employee's display name: nickname, else user name, else "待完善". */
export function employeeName(user: AppUser): string {
  return trimmedText(user.nickname) ?? trimmedText(user.username) ?? '待完善';
}

const isFiniteNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);

export interface StoredSessionReading {
  /** The normalised session, or null when the record is unusable and must be removed. */
  readonly session: AppSession | null;
  /** Normalising dropped or changed the refresh token or its expiry. */
  readonly refreshChanged: boolean;
}

/** Reads a stored record: keeps a refresh token only while it is usable, rejects broken records. */
export function normaliseStoredSession(raw: unknown, now: number): StoredSessionReading {
  if (!isJsonObject(raw)) return { session: null, refreshChanged: false };
  const refreshText = typeof raw.refreshToken === 'string' ? raw.refreshToken.trim() : '';
  const keepsRefresh =
    refreshText !== '' && isFiniteNumber(raw.refreshExpiresAt) && raw.refreshExpiresAt > now;
  const refreshChanged = keepsRefresh
    ? refreshText !== raw.refreshToken
    : raw.refreshToken !== undefined || raw.refreshExpiresAt !== undefined;

  const accessToken = typeof raw.accessToken === 'string' ? raw.accessToken : '';
  const valid =
    accessToken.trim() !== '' &&
    raw.tokenType === 'Bearer' &&
    isFiniteNumber(raw.expiresAt) &&
    isJsonObject(raw.user) &&
    (raw.expiresAt > now || keepsRefresh);
  if (!valid) return { session: null, refreshChanged };

  const session: AppSession = {
    accessToken,
    tokenType: 'Bearer',
    expiresAt: raw.expiresAt as number,
    ...(keepsRefresh
      ? { refreshToken: refreshText, refreshExpiresAt: raw.refreshExpiresAt as number }
      : {}),
    user: raw.user as unknown as AppUser,
  };
  return { session, refreshChanged };
}

export const INCOMPLETE_SESSION_ANSWER = '登录服务返回的数据不完整，请稍后重试';

/** A session from a sign-in or refresh answer; an incomplete answer fails. */
export function sessionFromAnswer(answer: unknown, now: number): AppSession {
  const body = isJsonObject(answer) ? answer : {};
  const accessToken = typeof body.accessToken === 'string' ? body.accessToken.trim() : '';
  if (
    accessToken === '' ||
    body.tokenType !== 'Bearer' ||
    !isFiniteNumber(body.expiresIn) ||
    body.expiresIn <= 0 ||
    !isJsonObject(body.user)
  ) {
    throw new Error(INCOMPLETE_SESSION_ANSWER);
  }
  const refreshToken = typeof body.refreshToken === 'string' ? body.refreshToken.trim() : '';
  const keepsRefresh =
    refreshToken !== '' && isFiniteNumber(body.refreshExpiresIn) && body.refreshExpiresIn > 0;
  return {
    accessToken,
    tokenType: 'Bearer',
    expiresAt: now + body.expiresIn * 1000,
    ...(keepsRefresh
      ? { refreshToken, refreshExpiresAt: now + (body.refreshExpiresIn as number) * 1000 }
      : {}),
    user: body.user as unknown as AppUser,
  };
}

/** The session as stored: the marker (desktop host) or nothing (browser) for the refresh token. */
export function storedForm(session: AppSession, insideDesktopHost: boolean): AppSession {
  const { refreshToken, refreshExpiresAt, ...rest } = session;
  if (insideDesktopHost && refreshToken !== undefined && refreshExpiresAt !== undefined) {
    return { ...rest, refreshToken: REFRESH_TOKEN_MARKER, refreshExpiresAt };
  }
  return rest;
}

export const MAX_SMS_COUNTDOWN_SECONDS = 300;
export const DEFAULT_SMS_COUNTDOWN_SECONDS = 60;

/** Seconds until a new code may be requested: rounded up, at most 300, 60 without a usable value. */
export function smsCountdownSeconds(retryAfter: unknown): number {
  if (!isFiniteNumber(retryAfter) || retryAfter <= 0) return DEFAULT_SMS_COUNTDOWN_SECONDS;
  return Math.min(MAX_SMS_COUNTDOWN_SECONDS, Math.ceil(retryAfter));
}

/** Longest delay a platform timer honours; a longer one fires at once. */
export const MAX_TIMER_DELAY_MS = 2 ** 31 - 1;
export const REVALIDATION_RETRY_MS = 60_000;

/** When the session should next be validated, in milliseconds from `now`. */
export function revalidationDelay(session: AppSession, now: number): number {
  const target =
    session.refreshToken !== undefined
      ? session.expiresAt - APP_TOKEN_REFRESH_WINDOW_MS
      : session.expiresAt;
  return target <= now ? REVALIDATION_RETRY_MS : target - now;
}
