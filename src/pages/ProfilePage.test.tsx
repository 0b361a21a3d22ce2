// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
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
});
