/**
 * Sign-in, the stored session, token refresh, the authenticated request function, revalidation
 * and sign-out against the application API.
 *
 * The session record lives in local storage; inside the desktop host its refresh token is a
 * marker and the token itself is in the system's secret store (`refreshTokenStore`). Every
 * asynchronous step re-checks that the stored session is still the one it started from, so a late
 * answer for an older account never lands.
 */
import { deploymentProfile } from '../config/profile';
import {
  appPrincipal,
  type AppSession,
  type AppUser,
  APP_TOKEN_REFRESH_WINDOW_MS,
  INVALID_SESSION_CODES,
  normaliseStoredSession,
  REFRESH_TOKEN_MARKER,
  sameSessionVersion,
  sessionFromAnswer,
  sessionVersion,
  storedForm,
} from './appSession';
import { invoke, isDesktopBridgePresent } from './hostBridge';
import { createRequestAbortContext, mapNetworkError, readResponseText } from './http';
import { deleteRefreshToken, readRefreshToken, writeRefreshToken } from './refreshTokenStore';
import { nativeAwareFetch } from './runtime';
import { isJsonObject, objectValue, type JsonObject } from './validation';

export {
  APP_TOKEN_REFRESH_WINDOW_MS,
  dealerIdentity,
  hasAppPermission,
  VELMO_APP_PERMISSIONS,
  type AppSession,
  type AppUser,
  type DealerIdentity,
} from './appSession';

export const APP_SESSION_STORAGE_KEY = 'velmo.desktop.app-session';
export const APP_SESSION_CHANGE_EVENT = 'velmo:desktop-app-session-change';

/** The application API's origin with a trailing "/" (fixed by the build profile). */
export const VELMO_APP_API_BASE_URL = new URL('/', deploymentProfile.appApiOrigin).href;
const API_ROOT_PATH = '/app/v1/velmo/';

const REQUEST_TIMEOUT_MS = 20_000;
const ANSWER_BYTE_LIMIT = 256 * 1024;

export const SESSION_CHANGED = '登录状态已发生变化';
const NO_AUTOMATIC_RENEWAL = '当前登录不支持自动续期';
const ACCOUNT_MISMATCH = '登录服务返回的账号信息不一致';

export function velmoAppApiUrl(path: string): string {
  return new URL(`app/v1/velmo/${path.replace(/^\/+/, '')}`, VELMO_APP_API_BASE_URL).href;
}

export function isVelmoAppApiUrl(input: string | URL | Request): boolean {
  let url: URL;
  try {
    url = new URL(input instanceof Request ? input.url : input);
  } catch {
    return false;
  }
  const root = new URL(VELMO_APP_API_BASE_URL);
  return url.origin === root.origin && url.pathname.startsWith(API_ROOT_PATH);
}

const insideDesktopHost = () => isDesktopBridgePresent();

// ---- The stored record ----------------------------------------------------------------------

function readStoredRecord(): unknown {
  let text: string | null;
  try {
    text = globalThis.localStorage?.getItem(APP_SESSION_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined; // present but unreadable
  }
}

function notifySessionChange(): void {
  globalThis.dispatchEvent?.(new Event(APP_SESSION_CHANGE_EVENT));
}

function writeStoredRecord(session: AppSession): void {
  globalThis.localStorage.setItem(APP_SESSION_STORAGE_KEY, JSON.stringify(session));
  notifySessionChange();
}

/** The stored session as it stands, without writing anything back. */
function peekStoredSession(): AppSession | null {
  return normaliseStoredSession(readStoredRecord(), Date.now()).session;
}

function storedSessionIs(version: string): boolean {
  const stored = peekStoredSession();
  return stored !== null && sessionVersion(stored) === version;
}

/** Closes the design-service windows that hold the signed-in account's data. */
function closeAuthenticatedPortals(): void {
  if (!insideDesktopHost()) return;
  // Not every host build has the portal windows; a "not found" answer changes nothing here.
  invoke('close_authenticated_ai_portals').catch(() => undefined);
}

function removeStoredSession(): void {
  try {
    globalThis.localStorage?.removeItem(APP_SESSION_STORAGE_KEY);
  } catch {
    // Signing out never fails on storage.
  }
  closeAuthenticatedPortals();
  notifySessionChange();
}

function persistSession(session: AppSession): void {
  const stored = peekStoredSession();
  if (stored !== null && appPrincipal(stored.user) !== appPrincipal(session.user)) {
    closeAuthenticatedPortals();
  }
  writeStoredRecord(storedForm(session, insideDesktopHost()));
}

// ---- Credential migration (records written before the secret store held the token) -----------

const migrations = new Map<string, Promise<void>>();

function needsMigration(session: AppSession): boolean {
  return (
    insideDesktopHost() &&
    session.refreshToken !== undefined &&
    session.refreshToken !== REFRESH_TOKEN_MARKER
  );
}

function migrateCredential(session: AppSession): Promise<void> {
  const version = sessionVersion(session);
  const running = migrations.get(version);
  if (running) return running;
  const migration = (async () => {
    try {
      await writeRefreshToken(session.refreshToken!);
    } catch (error) {
      // Fail closed: neither the plaintext token nor a marker without a token stays behind.
      if (storedSessionIs(version)) {
        removeStoredSession();
        void deleteRefreshToken();
      }
      throw error;
    }
    if (storedSessionIs(version)) writeStoredRecord(storedForm(session, true));
  })().finally(() => migrations.delete(version));
  migrations.set(version, migration);
  return migration;
}

// ---- Reading the session --------------------------------------------------------------------

/** The valid stored session, normalised, or null; an unusable record is removed. */
export function currentAppSession(): AppSession | null {
  const record = readStoredRecord();
  if (record === null) return null;
  const { session, refreshChanged } = normaliseStoredSession(record, Date.now());
  if (session === null) {
    removeStoredSession();
    return null;
  }
  const migrationDue = needsMigration(session);
  if (refreshChanged) {
    try {
      if (migrationDue) writeStoredRecord(session);
      else persistSession(session);
    } catch {
      // The next read normalises again.
    }
  }
  if (migrationDue) migrateCredential(session).catch(() => undefined);
  return session;
}

export function subscribeAppSession(listener: (session: AppSession | null) => void): () => void {
  const handler = () => listener(currentAppSession());
  globalThis.addEventListener(APP_SESSION_CHANGE_EVENT, handler);
  return () => globalThis.removeEventListener(APP_SESSION_CHANGE_EVENT, handler);
}

export function appAccessToken(): string {
  return currentAppSession()?.accessToken ?? '';
}

// ---- Requests -------------------------------------------------------------------------------

interface ApiAnswer {
  readonly status: number;
  readonly ok: boolean;
  /** The JSON body; anything that is not a JSON object counts as empty. */
  readonly body: JsonObject;
}

async function answerBody(response: Response): Promise<JsonObject> {
  try {
    const value = JSON.parse(await readResponseText(response, ANSWER_BYTE_LIMIT)) as unknown;
    return isJsonObject(value) ? value : {};
  } catch {
    return {};
  }
}

function apiInit(init: RequestInit, accessToken?: string): RequestInit {
  const headers = new Headers(init.headers);
  if (!headers.has('Accept')) headers.set('Accept', 'application/json');
  if (accessToken !== undefined) headers.set('Authorization', `Bearer ${accessToken}`);
  return { cache: 'no-store', credentials: 'omit', ...init, headers };
}

async function callApi(
  path: string,
  init: RequestInit & { json?: unknown; accessToken?: string },
  failure: string,
): Promise<ApiAnswer> {
  const context = createRequestAbortContext(REQUEST_TIMEOUT_MS);
  const { json, accessToken, ...rest } = init;
  const headers = new Headers(rest.headers);
  if (json !== undefined) headers.set('Content-Type', 'application/json');
  try {
    const response = await nativeAwareFetch(
      velmoAppApiUrl(path),
      apiInit(
        {
          ...rest,
          headers,
          signal: context.signal,
          ...(json === undefined ? {} : { body: JSON.stringify(json) }),
        },
        accessToken,
      ),
    );
    return { status: response.status, ok: response.ok, body: await answerBody(response) };
  } catch (error) {
    throw mapNetworkError(error, context, failure);
  } finally {
    context.cleanup();
  }
}

function answerMessage(body: JsonObject, fallback: string): string {
  return typeof body.message === 'string' && body.message.trim() !== ''
    ? body.message.trim()
    : fallback;
}

// ---- Sign-in --------------------------------------------------------------------------------

export async function sendAppLoginCode(mobile: string): Promise<{ retryAfter: number }> {
  const answer = await callApi(
    'auth/sms-code',
    { method: 'POST', json: { mobile } },
    '验证码发送失败，请稍后重试',
  );
  if (!answer.ok) throw new Error(answerMessage(answer.body, '验证码发送失败，请稍后重试'));
  const retryAfter = answer.body.retryAfter;
  return { retryAfter: typeof retryAfter === 'number' ? retryAfter : 60 };
}

export async function loginApp(mobile: string, code: string): Promise<AppSession> {
  const answer = await callApi(
    'auth/login',
    { method: 'POST', json: { mobile, code } },
    '登录失败，请检查网络后重试',
  );
  if (!answer.ok) throw new Error(answerMessage(answer.body, '登录失败，请检查账号信息'));
  const session = sessionFromAnswer(answer.body, Date.now());
  if (insideDesktopHost()) {
    // The stored marker must always point at a durable token, and no earlier account's stays.
    if (session.refreshToken !== undefined) await writeRefreshToken(session.refreshToken);
    else void deleteRefreshToken();
  }
  persistSession(session);
  return peekStoredSession() ?? session;
}

// ---- Refresh --------------------------------------------------------------------------------

const refreshes = new Map<string, Promise<AppSession>>();

function refreshFlightKey(session: AppSession): string {
  return JSON.stringify([
    appPrincipal(session.user),
    session.accessToken,
    session.refreshToken ?? null,
  ]);
}

function refreshAppSession(session: AppSession): Promise<AppSession> {
  if (session.refreshToken === undefined) return Promise.reject(new Error(NO_AUTOMATIC_RENEWAL));
  const key = refreshFlightKey(session);
  const running = refreshes.get(key);
  if (running) return running;
  const refresh = runRefresh(session).finally(() => refreshes.delete(key));
  refreshes.set(key, refresh);
  return refresh;
}

async function runRefresh(given: AppSession): Promise<AppSession> {
  let session = given;
  if (needsMigration(session)) {
    await migrateCredential(session);
    const stored = peekStoredSession();
    const migrated = storedForm(session, true);
    if (stored === null || sessionVersion(stored) !== sessionVersion(migrated)) {
      throw new Error(SESSION_CHANGED);
    }
    session = stored;
  }

  const snapshot = sessionVersion(session);
  const token =
    session.refreshToken === REFRESH_TOKEN_MARKER ? await readRefreshToken() : session.refreshToken;
  if (!token || session.refreshExpiresAt === undefined) throw new Error(NO_AUTOMATIC_RENEWAL);

  const answer = await callApi(
    'auth/refresh',
    { method: 'POST', json: { refreshToken: token } },
    '登录续期失败，请稍后重试',
  );
  if (!answer.ok) {
    const code = answer.body.code;
    const provesInvalid =
      answer.status === 401 || (typeof code === 'string' && INVALID_SESSION_CODES.has(code));
    if (provesInvalid && storedSessionIs(snapshot)) clearAppSession();
    throw new Error(answerMessage(answer.body, '登录续期失败，请稍后重试'));
  }

  const next = sessionFromAnswer(answer.body, Date.now());
  if (appPrincipal(next.user) !== appPrincipal(session.user)) throw new Error(ACCOUNT_MISMATCH);
  if (!storedSessionIs(snapshot)) throw new Error(SESSION_CHANGED);

  if (insideDesktopHost() && next.refreshToken !== undefined) {
    const written = await writeRefreshToken(next.refreshToken, () => storedSessionIs(snapshot));
    // A sign-out or another account during the write must not bring this account back.
    if (!written || !storedSessionIs(snapshot)) throw new Error(SESSION_CHANGED);
  }
  persistSession(next);
  if (insideDesktopHost() && next.refreshToken === undefined) void deleteRefreshToken();
  return peekStoredSession() ?? next;
}

/** The current session, refreshed first when its access token is due (or always with `force`). */
export async function ensureFreshAppSession(force = false): Promise<AppSession | null> {
  const session = currentAppSession();
  if (session === null) return null;
  if (session.refreshToken === undefined || session.refreshExpiresAt === undefined) return session;
  if (!force && session.expiresAt - Date.now() > APP_TOKEN_REFRESH_WINDOW_MS) return session;
  try {
    return await refreshAppSession(session);
  } catch (error) {
    // A passing outage neither signs the user out nor blocks a request the token still covers.
    if (!force && session.expiresAt > Date.now()) {
      const stored = peekStoredSession();
      if (sameSessionVersion(stored, session)) return session;
    }
    throw error;
  }
}

// ---- Authenticated requests -----------------------------------------------------------------

/** An application API request with the access token: one refresh and one retry on 401. */
export async function authenticatedAppFetch(
  input: string | URL | Request,
  init: RequestInit = {},
): Promise<Response> {
  if (input instanceof Request) {
    throw new Error('认证请求请通过 init 提交可重试的请求体');
  }
  if (!isVelmoAppApiUrl(input)) throw new Error('拒绝向非 VELMO App API 地址发送登录凭据');
  const url = input instanceof URL ? input.href : input;
  const session = await ensureFreshAppSession();
  if (session === null) throw new Error('登录已过期，请重新登录');

  const send = (accessToken: string) => nativeAwareFetch(url, apiInit(init, accessToken));
  const first = await send(session.accessToken);
  if (first.status !== 401) return first;

  // Never replay an old account's request under a new identity.
  const stored = peekStoredSession();
  if (stored === null || appPrincipal(stored.user) !== appPrincipal(session.user)) return first;
  let next: AppSession | null;
  if (stored.accessToken !== session.accessToken) {
    next = stored;
  } else if (stored.refreshToken !== undefined) {
    try {
      next = await ensureFreshAppSession(true);
    } catch (error) {
      if (peekStoredSession() === null) return first;
      throw error;
    }
    if (next === null) return first;
  } else {
    clearAppSession();
    return first;
  }

  await first.body?.cancel().catch(() => undefined);
  const retried = await send(next.accessToken);
  if (retried.status === 401 && sameSessionVersion(peekStoredSession(), next)) clearAppSession();
  return retried;
}

// ---- Revalidation ---------------------------------------------------------------------------

/** Checks the session with the server; gives the session to keep, or null when signed out. */
export async function revalidateAppSession(session: AppSession): Promise<AppSession | null> {
  if (!sameSessionVersion(peekStoredSession(), session)) return currentAppSession();

  let response: Response;
  try {
    response = await authenticatedAppFetch(velmoAppApiUrl('auth/me'), { method: 'GET' });
  } catch (error) {
    if (peekStoredSession() === null) return null;
    throw error;
  }

  if (needsMigration(session)) {
    try {
      await migrateCredential(session);
    } catch (error) {
      const stored = peekStoredSession();
      if (stored === null) return null;
      if (!sameSessionVersion(stored, session)) return currentAppSession();
      throw error;
    }
  }

  const body = await answerBody(response);
  const code = body.code;
  const provesInvalid =
    response.status === 401 ||
    (response.status === 403 && typeof code === 'string' && INVALID_SESSION_CODES.has(code));
  const stored = peekStoredSession();
  if (!sameSessionVersion(stored, session)) return currentAppSession();
  if (provesInvalid) {
    clearAppSession();
    return null;
  }
  if (!response.ok) {
    throw new Error(
      response.status === 403 ? '当前账号没有执行此操作的权限' : '暂时无法验证登录状态',
    );
  }

  const user = objectValue(body) as unknown as AppUser;
  if (!sameSessionVersion(peekStoredSession(), session)) return currentAppSession();
  if (appPrincipal(user) !== appPrincipal(session.user)) throw new Error(ACCOUNT_MISMATCH);
  // Roles and permissions may have changed; the stored form keeps its tokens as they are.
  writeStoredRecord({ ...stored!, user });
  return currentAppSession();
}

// ---- Sign-out -------------------------------------------------------------------------------

/** Local sign-out: the record, the account's portal windows and the stored credential go. */
export function clearAppSession(): void {
  removeStoredSession();
  if (insideDesktopHost()) void deleteRefreshToken();
}

/** Signs out at once, then asks the server to revoke the session; the outcome is ignored. */
export async function logoutApp(): Promise<void> {
  const session = peekStoredSession();
  const accessToken = session?.accessToken;
  const refreshToken = session?.refreshToken;
  const storedToken =
    refreshToken === REFRESH_TOKEN_MARKER && insideDesktopHost()
      ? readRefreshToken().catch(() => null)
      : Promise.resolve(refreshToken === REFRESH_TOKEN_MARKER ? null : (refreshToken ?? null));
  clearAppSession();
  if (!accessToken) return;
  const token = await storedToken;
  await callApi(
    'auth/logout',
    { method: 'POST', accessToken, ...(token ? { json: { refreshToken: token } } : {}) },
    '退出登录失败',
  ).catch(() => undefined);
}
