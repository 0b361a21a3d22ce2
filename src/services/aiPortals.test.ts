// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { AI_PORTAL_WEB_ADDRESSES, openAiPortal } from './aiPortals';
import { ServiceError } from './errors';
import type { OruCredentials } from './oruCredentials';
import { signInForTests, signOutForTests, testUser } from './testing/fakeSession';

const host = vi.hoisted(() => ({
  present: true,
  calls: [] as { command: string; args: Record<string, unknown> }[],
  answers: {} as Record<string, (args: Record<string, unknown>) => unknown>,
}));

vi.mock('./hostBridge', () => ({
  isDesktopBridgePresent: () => host.present,
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    host.calls.push({ command, args });
    return (host.answers[command] ?? (() => null))(args);
  },
}));

const secret: OruCredentials = { username: 'store-2001', password: 'pw', credentialVersion: 5 };
const scope = {
  tenantId: 101,
  dealerId: 2001,
  userId: 7,
  credentialVersion: 0,
  apiOrigin: 'https://api.velmo.test',
};
const commands = () => host.calls.map((call) => call.command);

beforeEach(() => {
  host.present = true;
  host.calls = [];
  host.answers = { focus_existing_oru_portal: () => false };
  signInForTests(testUser());
});

afterEach(() => signOutForTests());

describe('openAiPortal in the desktop host', () => {
  it('opens 梦享家 without credentials or scope', async () => {
    await openAiPortal('dreamer');
    expect(host.calls).toEqual([
      {
        command: 'open_ai_portal',
        args: { portal: 'dreamer', credentials: null, sessionScope: null },
      },
    ]);
  });

  it("focuses the account's open window without asking for credentials", async () => {
    host.answers.focus_existing_oru_portal = () => true;
    const requestCredentials = vi.fn(async () => secret);
    await openAiPortal('oru-design', { requestCredentials });
    expect(requestCredentials).not.toHaveBeenCalled();
    expect(host.calls).toEqual([
      { command: 'focus_existing_oru_portal', args: { sessionScope: scope } },
    ]);
  });

  it("opens with the account's credentials under the answer's credential version", async () => {
    await openAiPortal('oru-design', { requestCredentials: async () => secret });
    expect(host.calls.at(-1)).toEqual({
      command: 'open_ai_portal',
      args: {
        portal: 'oru-design',
        credentials: { username: 'store-2001', password: 'pw' },
        sessionScope: { ...scope, credentialVersion: 5 },
      },
    });
  });

  it.for(['oru_credentials_not_configured', 'oru_credentials_unavailable'])(
    'falls back to manual sign-in after %s',
    async (code) => {
      await openAiPortal('oru-design', {
        requestCredentials: async () => {
          throw new ServiceError(code, '未开通');
        },
      });
      expect(host.calls.at(-1)).toEqual({
        command: 'open_ai_portal',
        args: { portal: 'oru-design', credentials: null, sessionScope: scope },
      });
    },
  );

  it('opens nothing after another credentials error and passes it on', async () => {
    const failure = new ServiceError('authentication_failed', '登录已过期');
    const opening = openAiPortal('oru-design', {
      requestCredentials: async () => {
        throw failure;
      },
    });
    await expect(opening).rejects.toBe(failure);
    expect(commands()).toEqual(['focus_existing_oru_portal']);
  });

  it('a sign-out during the credentials request closes the window and opens nothing', async () => {
    const opening = openAiPortal('oru-design', {
      requestCredentials: async () => {
        signOutForTests();
        return secret;
      },
    });
    await expect(opening).rejects.toThrow('登录状态已发生变化，请重新打开奥设计');
    expect(commands()).toEqual(['focus_existing_oru_portal', 'close_oru_portal']);
  });

  it('another account signed in while the window opened: it is closed right after', async () => {
    host.answers.open_ai_portal = () => {
      signInForTests(testUser({ userId: 8 }));
      return null;
    };
    const opening = openAiPortal('oru-design', { requestCredentials: async () => secret });
    await expect(opening).rejects.toThrow('登录状态已发生变化，请重新打开奥设计');
    expect(commands()).toEqual(['focus_existing_oru_portal', 'open_ai_portal', 'close_oru_portal']);
  });

  it('without a session nothing is called', async () => {
    signOutForTests();
    await expect(openAiPortal('oru-design')).rejects.toThrow(
      '登录状态已失效，请重新登录后再打开奥设计',
    );
    expect(host.calls).toEqual([]);
  });

  it("passes a host command's refusal text on", async () => {
    host.answers.open_ai_portal = () => {
      throw '奥设计账号格式无效';
    };
    await expect(
      openAiPortal('oru-design', { requestCredentials: async () => secret }),
    ).rejects.toBe('奥设计账号格式无效');
  });
});

describe('openAiPortal in a browser', () => {
  it.for([
    ['dreamer', 'https://dreamer.oru-design.test/dreamer/'],
    ['oru-design', 'https://editor.oru-design.test/editor/design'],
  ] as const)('%s opens %s in a new tab', async ([portal, address]) => {
    host.present = false;
    const openInBrowser = vi.fn();
    await openAiPortal(portal, { openInBrowser });
    expect(openInBrowser).toHaveBeenCalledWith(address);
    expect(AI_PORTAL_WEB_ADDRESSES[portal]).toBe(address);
    expect(host.calls).toEqual([]);
  });
});
