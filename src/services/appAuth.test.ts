// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  APP_SESSION_STORAGE_KEY,
  authenticatedAppFetch,
  clearAppSession,
  currentAppSession,
  ensureFreshAppSession,
  loginApp,
  logoutApp,
  revalidateAppSession,
  sendAppLoginCode,
  subscribeAppSession,
  velmoAppApiUrl,
  isVelmoAppApiUrl,
  type AppUser,
} from './appAuth';
import { hasAppPermission, REFRESH_TOKEN_MARKER, VELMO_APP_PERMISSIONS } from './appSession';
import { DESKTOP_BRIDGE_MARKER, resetHostBridgeForTests } from './hostBridge';
import { fakeBridgeMarker } from './testing/fakeBridgeMarker';
import { resetRefreshTokenStoreForTests } from './refreshTokenStore';
import { installHostRuntimeServices } from './runtime';

const MINUTE = 60_000;

function user(userId = 1, extra: Partial<AppUser> = {}): AppUser {
  return {
    userId,
    tenantId: 101,
    tenantCode: 'east',
    tenantName: '维尔墨华东渠道',
    dealerId: 2001,
    dealerCode: 'SH-XH',
    dealerName: '维尔墨上海徐汇体验馆',
    username: `user${userId}`,
    nickname: '陈予',
    ...extra,
  };
}

/**
 * The application API as the local stack behaves: refresh tokens rotate, and presenting a rotated
 * token again revokes the session. Handlers can be replaced per path; every call is recorded.
 */
function fakeApi() {
  let serial = 0;
  const access = new Map<string, number>(); // access token -> user id
  const refresh = new Map<string, { userId: number; used: boolean }>();
  const calls: { path: string; authorization: string | null; body: unknown }[] = [];
  const overrides = new Map<string, (body: unknown) => Response | Promise<Response>>();
  let revoked = false;

  const json = (status: number, body: unknown) =>
    new Response(JSON.stringify(body), {
      status,
      headers: { 'content-type': 'application/json' },
    });
  const issue = (userId: number, withRefresh = true) => {
    serial += 1;
    const accessToken = `access-${serial}`;
    access.set(accessToken, userId);
    const answer: Record<string, unknown> = {
      accessToken,
      tokenType: 'Bearer',
      expiresIn: 3600,
      user: user(userId),
    };
    if (withRefresh) {
      answer.refreshToken = `refresh-${serial}`;
      answer.refreshExpiresIn = 30 * 24 * 3600;
      refresh.set(`refresh-${serial}`, { userId, used: false });
    }
    return answer;
  };

  const fetch = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(input instanceof Request ? input.url : input);
    const path = url.pathname.replace('/app/v1/velmo/', '');
    const headers = new Headers(init.headers);
    const body = typeof init.body === 'string' ? (JSON.parse(init.body) as unknown) : undefined;
    calls.push({ path, authorization: headers.get('authorization'), body });
    const override = overrides.get(path);
    if (override) return override(body);
    const bearer = headers.get('authorization')?.replace('Bearer ', '') ?? '';
    switch (path) {
      case 'auth/sms-code':
        return json(200, { retryAfter: 60 });
      case 'auth/login':
        return json(200, issue(Number((body as { code: string }).code.slice(-1)) || 1));
      case 'auth/refresh': {
        const record = refresh.get((body as { refreshToken: string }).refreshToken);
        if (!record || revoked)
          return json(401, { code: 'invalid_refresh_token', message: '无效' });
        if (record.used) {
          revoked = true;
          return json(401, { code: 'refresh_token_revoked', message: '会话已撤销' });
        }
        record.used = true;
        return json(200, issue(record.userId));
      }
      case 'auth/me': {
        const userId = access.get(bearer);
        if (userId === undefined || revoked) return json(401, { code: 'invalid_token' });
        return json(200, user(userId));
      }
      case 'auth/logout':
        return json(200, {});
      default:
        return access.has(bearer) && !revoked ? json(200, { ok: true }) : json(401, {});
    }
  });

  return {
    fetch,
    calls,
    paths: () => calls.map((call) => call.path),
    override: (path: string, handler: (body: unknown) => Response | Promise<Response>) =>
      overrides.set(path, handler),
    json,
    issue,
    expireAccess: (token: string) => access.delete(token),
  };
}

type Api = ReturnType<typeof fakeApi>;

/** The desktop host: the bridge marker, a secret store and the portal command it may lack. */
function fakeHost(api: Api, options: { failSet?: boolean; storedToken?: string | null } = {}) {
  const secrets = { token: options.storedToken ?? null };
  const calls: string[] = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = (event: MessageEvent<{ id: number; command: string; args: never }>) => {
    const { id, command, args } = event.data;
    calls.push(command);
    const reply = (value: unknown) => channel.port1.postMessage({ id, value });
    const fail = (error: string) => channel.port1.postMessage({ id, error });
    switch (command) {
      case 'secure_refresh_token_get':
        return reply(secrets.token);
      case 'secure_refresh_token_set':
        if (options.failSet) return fail('无法写入系统凭据存储：locked');
        secrets.token = (args as { token: string }).token;
        return reply(null);
      case 'secure_refresh_token_delete':
        secrets.token = null;
        return reply(null);
      default:
        return fail(`Command ${command} not found`);
    }
  };
  (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER] = fakeBridgeMarker(channel.port2);
  installHostRuntimeServices({ fetch: api.fetch });
  return { secrets, calls, close: () => channel.port1.close() };
}

function storedRecord(): Record<string, unknown> | null {
  const text = localStorage.getItem(APP_SESSION_STORAGE_KEY);
  return text === null ? null : (JSON.parse(text) as Record<string, unknown>);
}

function store(session: Record<string, unknown>) {
  localStorage.setItem(APP_SESSION_STORAGE_KEY, JSON.stringify(session));
}

let api: Api;

beforeEach(() => {
  localStorage.clear();
  api = fakeApi();
  vi.stubGlobal('fetch', api.fetch);
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER];
  installHostRuntimeServices({});
  resetHostBridgeForTests();
  resetRefreshTokenStoreForTests();
});

describe('the API root', () => {
  it.each([
    [velmoAppApiUrl('auth/me'), true],
    [velmoAppApiUrl('//content/manifest'), true],
    ['https://api.velmo.test/app/v1/velmo/../v2/x', false],
    ['https://api.velmo.test/app/v1/velmoX/auth/me', false],
    ['https://cdn.velmo.test/app/v1/velmo/auth/me', false],
    ['http://api.velmo.test/app/v1/velmo/auth/me', false],
    ['not a url', false],
  ])('%s is inside the root: %s', (url, inside) => {
    expect(isVelmoAppApiUrl(url)).toBe(inside);
  });
});

describe('permissions', () => {
  it.each([
    ['no permissions member (older server)', undefined, true, true],
    ['an empty list', [], false, false],
    ['showroom only', [VELMO_APP_PERMISSIONS.showroom], true, false],
  ])('%s', (_case, permissions, showroom, knowledge) => {
    const employee = user(1, permissions === undefined ? {} : { permissions });
    expect(hasAppPermission(employee, VELMO_APP_PERMISSIONS.showroom)).toBe(showroom);
    expect(hasAppPermission(employee, VELMO_APP_PERMISSIONS.knowledge)).toBe(knowledge);
  });

  it('nobody signed in has no permission', () => {
    expect(hasAppPermission(null, VELMO_APP_PERMISSIONS.access)).toBe(false);
  });
});

describe('reading the stored session', () => {
  const now = Date.now();
  const base = { accessToken: 'a', tokenType: 'Bearer', user: user() };

  it.each([
    [
      'expired access, valid refresh: kept',
      { expiresAt: now - MINUTE, refreshToken: 'r', refreshExpiresAt: now + MINUTE },
      true,
    ],
    [
      'expired access and expired refresh: removed',
      { expiresAt: now - MINUTE, refreshToken: 'r', refreshExpiresAt: now - 1 },
      false,
    ],
    ['expired access without refresh: removed', { expiresAt: now - MINUTE }, false],
    ['another token type: removed', { expiresAt: now + MINUTE, tokenType: 'MAC' }, false],
    ['no user: removed', { expiresAt: now + MINUTE, user: null }, false],
  ])('%s', (_case, fields, kept) => {
    store({ ...base, ...fields });
    const seen: unknown[] = [];
    const unsubscribe = subscribeAppSession((session) => seen.push(session));
    expect(currentAppSession() !== null).toBe(kept);
    expect(storedRecord() !== null).toBe(kept);
    if (!kept) expect(seen).toEqual([null]);
    unsubscribe();
  });

  it('an unreadable record is removed', () => {
    localStorage.setItem(APP_SESSION_STORAGE_KEY, '{not json');
    expect(currentAppSession()).toBeNull();
    expect(storedRecord()).toBeNull();
  });

  it('drops an expired refresh token from a live session and writes the record back', () => {
    store({ ...base, expiresAt: now + MINUTE, refreshToken: 'r', refreshExpiresAt: now - 1 });
    const session = currentAppSession();
    expect(session).not.toHaveProperty('refreshToken');
    expect(storedRecord()).not.toHaveProperty('refreshToken');
  });
});

describe('sign-in', () => {
  it.each([
    [{ retryAfter: 900 }, 900],
    [{ retryAfter: 0 }, 0],
    [{}, 60],
  ])('sendAppLoginCode answered %j gives retryAfter %d', async (answer, retryAfter) => {
    api.override('auth/sms-code', () => api.json(200, answer));
    await expect(sendAppLoginCode('13800000001')).resolves.toEqual({ retryAfter });
  });

  it.each([
    ['auth/sms-code', () => sendAppLoginCode('13800000001'), '验证码发送失败，请稍后重试'],
    ['auth/login', () => loginApp('13800000001', '123456'), '登录失败，请检查账号信息'],
  ])('%s: a failure raises the answer message, else the fallback', async (path, call, fallback) => {
    api.override(path, () => api.json(429, { code: 'x', message: ' 请稍后再试 ' }));
    await expect(call()).rejects.toThrow(/^请稍后再试$/);
    api.override(path, () => new Response('<html>bad gateway</html>', { status: 502 }));
    await expect(call()).rejects.toThrow(fallback);
  });

  it('an incomplete answer fails and stores nothing', async () => {
    api.override('auth/login', () => api.json(200, { accessToken: 'a', tokenType: 'Bearer' }));
    await expect(loginApp('13800000001', '123456')).rejects.toThrow(
      '登录服务返回的数据不完整，请稍后重试',
    );
    expect(storedRecord()).toBeNull();
  });

  it('in a browser the stored record never holds the refresh token', async () => {
    const session = await loginApp('13800000001', '000001');
    expect(session.refreshToken).toBeUndefined();
    expect(JSON.stringify(storedRecord())).not.toContain('refresh-');
  });

  it('in the desktop host the token goes to the secret store before the marker is stored', async () => {
    const host = fakeHost(api);
    const session = await loginApp('13800000001', '000001');
    expect(session.refreshToken).toBe(REFRESH_TOKEN_MARKER);
    expect(storedRecord()?.refreshToken).toBe(REFRESH_TOKEN_MARKER);
    expect(host.secrets.token).toBe('refresh-1');
    host.close();
  });

  it('a secret store that refuses the token fails the sign-in and stores nothing', async () => {
    const host = fakeHost(api, { failSet: true });
    await expect(loginApp('13800000001', '000001')).rejects.toThrow('无法写入系统凭据存储');
    expect(storedRecord()).toBeNull();
    host.close();
  });
});

/** A signed-in session whose access token expires in `minutesLeft` minutes. */
async function signedIn(minutesLeft: number) {
  await loginApp('13800000001', '000001');
  const record = storedRecord()!;
  store({ ...record, expiresAt: Date.now() + minutesLeft * MINUTE });
  return currentAppSession()!;
}

describe('refresh', () => {
  it('two requests that find the token due share one refresh', async () => {
    const host = fakeHost(api);
    await signedIn(2);
    const [a, b] = await Promise.all([
      authenticatedAppFetch(velmoAppApiUrl('content/manifest')),
      authenticatedAppFetch(velmoAppApiUrl('content/manifest')),
    ]);
    expect([a.status, b.status]).toEqual([200, 200]);
    expect(api.paths().filter((path) => path === 'auth/refresh')).toHaveLength(1);
    expect(host.secrets.token).toBe('refresh-2');
    expect(currentAppSession()?.accessToken).toBe('access-2');
    host.close();
  });

  it('a 401 after another request refreshed retries with the new token, no second refresh', async () => {
    const host = fakeHost(api);
    const session = await signedIn(30);
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    api.override('content/slow', async () => {
      await held;
      return api.json(401, { code: 'token_expired' });
    });
    const slow = authenticatedAppFetch(velmoAppApiUrl('content/slow'));
    await vi.waitFor(() => expect(api.paths()).toContain('content/slow'));
    // Meanwhile another request refreshed the session.
    await ensureFreshAppSession(true);
    api.expireAccess(session.accessToken);
    api.override('content/slow', () => api.json(200, {}));
    release();
    expect((await slow).status).toBe(200);
    expect(api.paths().filter((path) => path === 'auth/refresh')).toHaveLength(1);
    expect(api.calls.at(-1)?.authorization).toBe('Bearer access-2');
    host.close();
  });

  it('a refresh answer for another user fails and changes nothing stored', async () => {
    const host = fakeHost(api);
    await signedIn(2);
    const before = storedRecord();
    api.override('auth/refresh', () => api.json(200, api.issue(2)));
    await expect(ensureFreshAppSession(true)).rejects.toThrow('登录服务返回的账号信息不一致');
    expect(storedRecord()).toEqual(before);
    expect(host.secrets.token).toBe('refresh-1');
    host.close();
  });

  it('a logout during a refresh ends it with "登录状态已发生变化" and stores nothing', async () => {
    const host = fakeHost(api);
    await signedIn(2);
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    api.override('auth/refresh', async () => {
      await held;
      return api.json(200, api.issue(1));
    });
    const refresh = ensureFreshAppSession(true);
    await vi.waitFor(() => expect(api.paths()).toContain('auth/refresh'));
    await logoutApp();
    release();
    await expect(refresh).rejects.toThrow('登录状态已发生变化');
    expect(storedRecord()).toBeNull();
    await vi.waitFor(() => expect(host.calls).toContain('secure_refresh_token_delete'));
    expect(host.secrets.token).toBeNull();
    host.close();
  });

  it.each([
    ['a 503', () => api.json(503, { code: 'unavailable', message: '服务繁忙' })],
    ['a network failure', () => Promise.reject(new TypeError('Load failed'))],
  ])('%s with two minutes left gives the old session and signs nobody out', async (_c, answer) => {
    const host = fakeHost(api);
    const session = await signedIn(2);
    api.override('auth/refresh', answer);
    await expect(ensureFreshAppSession()).resolves.toEqual(session);
    expect(currentAppSession()).toEqual(session);
    host.close();
  });

  it('a refresh refused with 401 signs out locally', async () => {
    const host = fakeHost(api);
    await signedIn(2);
    api.override('auth/refresh', () =>
      api.json(401, { code: 'session_revoked', message: '已撤销' }),
    );
    await expect(ensureFreshAppSession(true)).rejects.toThrow('已撤销');
    expect(currentAppSession()).toBeNull();
    host.close();
  });
});

describe('authenticated requests', () => {
  it.each([
    [
      'a request object',
      () => authenticatedAppFetch(new Request(velmoAppApiUrl('auth/me'))),
      '认证请求请通过 init 提交可重试的请求体',
    ],
    [
      'another origin',
      () => authenticatedAppFetch('https://cdn.velmo.test/app/v1/velmo/x'),
      '拒绝向非 VELMO App API 地址发送登录凭据',
    ],
    [
      'no session',
      () => authenticatedAppFetch(velmoAppApiUrl('auth/me')),
      '登录已过期，请重新登录',
    ],
  ])('refuses %s', async (_case, call, message) => {
    await expect(call()).rejects.toThrow(message);
    expect(api.fetch).not.toHaveBeenCalled();
  });

  it("an old account's 401 is not replayed under the new account", async () => {
    fakeHost(api);
    await signedIn(30);
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    api.override('content/slow', async () => {
      await held;
      return api.json(401, {});
    });
    const slow = authenticatedAppFetch(velmoAppApiUrl('content/slow'));
    await vi.waitFor(() => expect(api.paths()).toContain('content/slow'));
    clearAppSession();
    await loginApp('13800000002', '000002');
    release();
    expect((await slow).status).toBe(401);
    expect(api.paths().filter((path) => path === 'content/slow')).toHaveLength(1);
  });

  it('a 401 without a refresh token signs out', async () => {
    await loginApp('13800000001', '000001'); // a browser session has no refresh token
    api.override('content/x', () => api.json(401, {}));
    expect((await authenticatedAppFetch(velmoAppApiUrl('content/x'))).status).toBe(401);
    expect(currentAppSession()).toBeNull();
  });
});

describe('revalidation', () => {
  it('stores the newest permissions of the same account', async () => {
    const session = await loginApp('13800000001', '000001');
    api.override('auth/me', () => api.json(200, user(1, { permissions: [] })));
    const next = await revalidateAppSession(session);
    expect(next?.user.permissions).toEqual([]);
    expect(currentAppSession()?.user.permissions).toEqual([]);
  });

  it.each([
    ['401', 401, {}, null],
    ['403 with an invalid-session code', 403, { code: 'account_unavailable' }, null],
    ['403 without one', 403, { code: 'forbidden' }, '当前账号没有执行此操作的权限'],
    ['503', 503, {}, '暂时无法验证登录状态'],
  ])('an answer of %s', async (_case, status, body, message) => {
    const session = await loginApp('13800000001', '000001');
    api.override('auth/me', () => api.json(status, body));
    if (message === null) {
      await expect(revalidateAppSession(session)).resolves.toBeNull();
      expect(currentAppSession()).toBeNull();
    } else {
      await expect(revalidateAppSession(session)).rejects.toThrow(message);
      expect(currentAppSession()).not.toBeNull();
    }
  });

  it('a network failure keeps the session', async () => {
    const session = await loginApp('13800000001', '000001');
    api.override('auth/me', () => Promise.reject(new TypeError('Load failed')));
    await expect(revalidateAppSession(session)).rejects.toThrow('Load failed');
    expect(currentAppSession()).toEqual(session);
  });
});

describe('credential migration', () => {
  const record = () => ({
    accessToken: 'access-old',
    tokenType: 'Bearer',
    expiresAt: Date.now() + 30 * MINUTE,
    refreshToken: 'plain-refresh',
    refreshExpiresAt: Date.now() + 30 * 24 * 60 * MINUTE,
    user: user(),
  });

  it('moves a plaintext token into the secret store and stores the marker', async () => {
    const host = fakeHost(api);
    store(record());
    expect(currentAppSession()?.refreshToken).toBe('plain-refresh');
    await vi.waitFor(() => expect(storedRecord()?.refreshToken).toBe(REFRESH_TOKEN_MARKER));
    expect(host.secrets.token).toBe('plain-refresh');
    host.close();
  });

  it('a failed migration removes the session and the credential (fail closed)', async () => {
    const host = fakeHost(api, { failSet: true });
    store(record());
    currentAppSession();
    await vi.waitFor(() => expect(storedRecord()).toBeNull());
    await vi.waitFor(() => expect(host.calls).toContain('secure_refresh_token_delete'));
    host.close();
  });
});

describe('logout', () => {
  it('signs out at once and revokes with the stored refresh token, despite no portal command', async () => {
    const host = fakeHost(api);
    await loginApp('13800000001', '000001');
    const logout = logoutApp();
    expect(storedRecord()).toBeNull();
    await logout;
    const revocation = api.calls.find((call) => call.path === 'auth/logout');
    expect(revocation).toMatchObject({
      authorization: 'Bearer access-1',
      body: { refreshToken: 'refresh-1' },
    });
    expect(host.calls).toContain('close_authenticated_ai_portals');
    await vi.waitFor(() => expect(host.secrets.token).toBeNull());
    host.close();
  });

  it('a failed revocation changes nothing', async () => {
    await loginApp('13800000001', '000001');
    api.override('auth/logout', () => Promise.reject(new TypeError('Load failed')));
    await expect(logoutApp()).resolves.toBeUndefined();
    expect(currentAppSession()).toBeNull();
  });
});
