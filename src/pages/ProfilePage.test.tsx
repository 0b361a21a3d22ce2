// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { DesktopUpdateProvider } from '../app/DesktopUpdateProvider';
import { ThemeProvider } from '../app/ThemeProvider';
import type { AppUser } from '../services/appAuth';
import { ProfilePage } from './ProfilePage';

const logoutApp = vi.fn(async () => undefined);
vi.mock('../services/appAuth', async (original) => ({
  ...(await original<typeof import('../services/appAuth')>()),
  logoutApp: () => logoutApp(),
}));

type Deferred<T> = { resolve(value: T): void; reject(reason: unknown): void };
const updater = vi.hoisted(() => ({
  present: false,
  checks: [] as Deferred<unknown>[],
  installs: [] as (Deferred<void> & { report(event: unknown): void })[],
}));
vi.mock('../services/desktopUpdater', () => ({
  isDesktopHostRuntime: () => updater.present,
  getDesktopVersion: async (fallback: string) => fallback,
  findDesktopUpdate: () =>
    new Promise((resolve, reject) => updater.checks.push({ resolve, reject })),
  downloadAndInstallDesktopUpdate: (_update: unknown, report: (event: unknown) => void) =>
    new Promise<void>((resolve, reject) => updater.installs.push({ resolve, reject, report })),
  closeDesktopUpdate: async () => undefined,
  relaunchDesktopApp: () => new Promise(() => undefined),
}));

const user = {
  userId: 1,
  tenantId: 101,
  tenantName: '维尔墨华东渠道',
  dealerId: 2001,
  dealerCode: ' ',
  dealerName: '维尔墨上海徐汇体验馆',
  username: 'chenyu',
  nickname: '',
} as AppUser;

async function renderPage(onLogout = () => undefined) {
  await act(async () => {
    render(
      <ThemeProvider>
        <DesktopUpdateProvider>
          <ProfilePage user={user} onLogout={onLogout} />
        </DesktopUpdateProvider>
      </ThemeProvider>,
    );
  });
}

beforeEach(() => {
  localStorage.clear();
  logoutApp.mockClear();
  updater.present = false;
  updater.checks.length = 0;
  updater.installs.length = 0;
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('ProfilePage', () => {
  it('shows the account with its fallbacks', async () => {
    await renderPage();
    expect(screen.getByText('维尔墨上海徐汇体验馆')).toBeTruthy();
    expect(screen.getByText('chenyu')).toBeTruthy(); // blank nickname: the user name
    expect(screen.getByText('待完善')).toBeTruthy(); // blank dealer code
  });

  it.each([
    ['no estimate facility', undefined, '缓存已按需管理'],
    ['a failing estimate', () => Promise.reject(new Error('off')), '缓存已按需管理'],
    ['nothing stored', () => Promise.resolve({ usage: 0 }), '尚无可清理缓存'],
    ['some bytes', () => Promise.resolve({ usage: 5.5 * 1024 * 1024 }), '5.5 MB'],
  ])('cache usage with %s', async (_case, estimate, text) => {
    vi.stubGlobal('navigator', { storage: estimate === undefined ? undefined : { estimate } });
    await renderPage();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('the appearance choice is stored and applied to the document', async () => {
    await renderPage();
    fireEvent.click(screen.getByLabelText('深色'));
    expect(localStorage.getItem('velmo.desktop.theme')).toBe('dark');
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect((screen.getByLabelText('深色') as HTMLInputElement).checked).toBe(true);
  });

  it('leaves the account once, however often the button is pressed', async () => {
    const onLogout = vi.fn();
    await renderPage(onLogout);
    const button = screen.getByRole('button', { name: '退出登录' });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(logoutApp).toHaveBeenCalledTimes(1);
    expect(onLogout).toHaveBeenCalledTimes(1);
  });

  describe('software update', () => {
    const section = () => screen.getByRole('region', { name: '软件更新' });
    const action = () => within(section()).getAllByRole('button')[0] as HTMLButtonElement;

    it('shows the version and status, and in a browser only says it checks nothing', async () => {
      await renderPage();
      expect(section().textContent).toContain('VELMO 维尔墨桌面版当前版本 v2.11.2启动后自动检查');
      expect(section().textContent).toContain('版本检查安装完成后应用会自动重新启动');
      expect(action().textContent).toBe('检查更新');
      await act(async () => fireEvent.click(action()));
      expect(within(section()).getByRole('status').textContent).toBe(
        '网页预览模式不检查客户端更新',
      );
    });

    it('sits between the caches and the sign-out', async () => {
      await renderPage();
      const titles = screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent);
      expect(titles.slice(2)).toEqual(['存储与缓存', '软件更新', '登录与安全']);
    });

    it('checks, then updates with its progress, the button busy meanwhile', async () => {
      updater.present = true;
      await renderPage();
      await act(async () => fireEvent.click(action()));
      expect(action().textContent).toBe('正在检查');
      expect(action().disabled).toBe(true);
      await act(async () => updater.checks[0].reject('offline'));
      const alert = within(section()).getByRole('alert');
      expect(alert.textContent).toBe('暂时无法连接更新服务，请稍后重试');
      expect(alert.className).toContain('profile-status--error');

      await act(async () => fireEvent.click(action()));
      await act(async () =>
        updater.checks[1].resolve({ rid: 1, currentVersion: '2.11.2', version: '2.12.0' }),
      );
      expect(within(section()).getByRole('status').textContent).toBe('发现新版本 2.12.0');
      fireEvent.click(screen.getByRole('button', { name: '稍后提醒' }));
      expect(action().textContent).toBe('立即更新');

      await act(async () => fireEvent.click(action()));
      expect(updater.installs).toHaveLength(1);
      expect(within(section()).queryByRole('progressbar')).toBeNull();
      await act(async () => {
        updater.installs[0].report({ event: 'Started', contentLength: 400 });
        updater.installs[0].report({ event: 'Progress', chunkLength: 150 });
      });
      const bar = within(section()).getByRole('progressbar', { name: '下载进度' });
      expect(bar.getAttribute('aria-valuenow')).toBe('38');
      expect(section().textContent).toContain('下载进度38%');
      expect(action().disabled).toBe(true);
    });
  });
});
