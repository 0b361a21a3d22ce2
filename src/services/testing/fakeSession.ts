import { APP_SESSION_CHANGE_EVENT, APP_SESSION_STORAGE_KEY } from '../appAuth';
import type { AppUser } from '../appSession';

/** A signed-in dealer employee for interface tests; `extra` replaces any field. */
export function testUser(extra: Partial<AppUser> = {}): AppUser {
  return {
    userId: 7,
    tenantId: 101,
    tenantCode: 'velmo',
    tenantName: '维尔墨华东',
    dealerId: 2001,
    dealerCode: 'SH-2001',
    dealerName: '上海徐汇体验店',
    username: 'chenyu',
    nickname: '陈予',
    ...extra,
  };
}

/** Stores a valid session of `user` as the sign-in would, and announces the change. */
export function signInForTests(user: AppUser = testUser()): void {
  const session = {
    accessToken: `access-${user.userId}`,
    tokenType: 'Bearer',
    expiresAt: Date.now() + 60 * 60 * 1000,
    user,
  };
  localStorage.setItem(APP_SESSION_STORAGE_KEY, JSON.stringify(session));
  dispatchEvent(new Event(APP_SESSION_CHANGE_EVENT));
}

export function signOutForTests(): void {
  localStorage.removeItem(APP_SESSION_STORAGE_KEY);
  dispatchEvent(new Event(APP_SESSION_CHANGE_EVENT));
}
