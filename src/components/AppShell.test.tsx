// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { HashRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { routedPaths, ShellRoutes, type ShellRoute } from '../app/routes';
import { ThemeProvider } from '../app/ThemeProvider';
import type { AppUser } from '../services/appAuth';
import { signInForTests, testUser } from '../services/testing/fakeSession';
import { AppShell } from './AppShell';
import { NAVIGATION, pageTitle } from './shellNavigation';

const EVERY_PAGE: ShellRoute[] = [
  ...NAVIGATION.map((entry) => entry.path),
  '/products/:productId',
  '/search',
  '/profile',
].map((path) => ({ path, render: () => <p>page {path}</p> }));

function systemPrefersDark(dark: boolean) {
  vi.stubGlobal('matchMedia', () => ({
    matches: dark,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

function renderShell(user: AppUser, routes: ShellRoute[] = EVERY_PAGE) {
  return render(
    <ThemeProvider>
      <HashRouter>
        <AppShell user={user} routedPaths={routedPaths(routes)}>
          <ShellRoutes routes={routes} context={{ user, logout: () => undefined }} />
        </AppShell>
      </HashRouter>
    </ThemeProvider>,
  );
}

const navigationLabels = () =>
  within(screen.getByRole('navigation', { name: '主导航' }))
    .getAllByRole('link')
    .map((link) => link.textContent);

beforeEach(() => {
  systemPrefersDark(false);
  history.replaceState(null, '', '#/');
  signInForTests();
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
  document.documentElement.removeAttribute('data-desktop-platform');
});

const GATED = ['智慧展厅', '工厂直播', 'AI 资料问答'];

describe('AppShell navigation', () => {
  it.each([
    ['no permissions field', {}, NAVIGATION.map((entry) => entry.label)],
    [
      'an empty permissions list',
      { permissions: [] },
      NAVIGATION.map((entry) => entry.label).filter((label) => !GATED.includes(label)),
    ],
    [
      'access and showroom only',
      { permissions: ['velmo.app.access', 'velmo.showroom.read'] },
      NAVIGATION.map((entry) => entry.label).filter(
        (label) => label !== '工厂直播' && label !== 'AI 资料问答',
      ),
    ],
  ])('a user with %s sees %j', (_name, extra, labels) => {
    renderShell(testUser(extra));
    expect(navigationLabels()).toEqual(labels);
  });

  it('shows no entry for a page the client does not carry', () => {
    renderShell(
      testUser(),
      EVERY_PAGE.filter((route) => ['/', '/products'].includes(route.path)),
    );
    expect(navigationLabels()).toEqual(['首页', '产品中心']);
    expect(screen.queryByRole('button', { name: '搜索' })).toBeNull();
  });

  it('marks the home entry only on "/", the others on their path and below', () => {
    history.replaceState(null, '', '#/products/p-1');
    renderShell(testUser());
    const active = screen
      .getAllByRole('link')
      .filter((link) => link.classList.contains('is-active'));
    expect(active.map((link) => link.textContent)).toEqual(['产品中心']);
  });

  it.each([
    ['#/showroom', { permissions: [] }],
    ['#/knowledge', { permissions: ['velmo.showroom.read'] }],
    ['#/no-such-page', {}],
  ])('%s is replaced by "#/" without a history entry', (hash, extra) => {
    history.replaceState(null, '', hash);
    const entries = history.length;
    renderShell(testUser(extra));
    expect(location.hash).toBe('#/');
    expect(history.length).toBe(entries);
    expect(screen.getByText('page /')).toBeTruthy();
  });

  it('a gated page opens for a user holding its permission', () => {
    history.replaceState(null, '', '#/showroom');
    renderShell(testUser({ permissions: ['velmo.showroom.read'] }));
    expect(screen.getByText('page /showroom')).toBeTruthy();
  });

  it('collapsing narrows the sidebar and gives every entry its label as a tooltip', () => {
    const { container } = renderShell(testUser());
    const shell = container.querySelector('.app-shell') as HTMLElement;
    expect(shell.style.getPropertyValue('--app-sidebar-width')).toBe('240px');
    fireEvent.click(screen.getByRole('button', { name: '收起导航' }));
    expect(shell.classList.contains('app-shell--collapsed')).toBe(true);
    expect(shell.style.getPropertyValue('--app-sidebar-width')).toBe('78px');
    const link = screen.getByRole('link', { name: '产品中心' });
    expect(link.getAttribute('title')).toBe('产品中心');
    expect(screen.getByRole('button', { name: '展开导航' })).toBeTruthy();
  });
});

describe('AppShell top bar', () => {
  it('home shows the system title and no back button; other pages the index line and title', () => {
    renderShell(testUser());
    expect(screen.getByRole('heading').textContent).toBe('品牌数智工作台');
    expect(screen.queryByRole('button', { name: '返回' })).toBeNull();
    fireEvent.click(screen.getByRole('link', { name: '产品中心' }));
    expect(screen.getByText('VELMO / DESKTOP')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('产品中心');
    expect(screen.getByRole('button', { name: '返回' })).toBeTruthy();
  });

  it.each([
    ['ctrlKey', 'k'],
    ['metaKey', 'K'],
  ])('%s with %s opens search, also while typing in a field', (modifier, key) => {
    renderShell(testUser());
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    const event = new KeyboardEvent('keydown', {
      key,
      [modifier]: true,
      bubbles: true,
      cancelable: true,
    });
    act(() => void field.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(location.hash).toBe('#/search');
    field.remove();
  });

  it.each([
    [null, 'Ctrl K'],
    ['windows', 'Ctrl K'],
    ['macos', '⌘ K'],
  ])('on platform %s the search hint reads "%s"', (platform, hint) => {
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe() {}
        disconnect() {}
      },
    );
    if (platform) document.documentElement.setAttribute('data-desktop-platform', platform);
    renderShell(testUser());
    expect(screen.getByRole('button', { name: '搜索' }).textContent).toContain(hint);
  });

  it('in dark appearance the theme button shows a sun and switches to light', () => {
    systemPrefersDark(true);
    const { container } = renderShell(testUser());
    const button = screen.getByRole('button', { name: '切换外观' });
    expect(button.querySelector('.lucide-sun')).not.toBeNull();
    fireEvent.click(button);
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(localStorage.getItem('velmo.desktop.theme')).toBe('light');
    expect(container.querySelector('.app-topbar__theme .lucide-moon')).not.toBeNull();
  });

  it('the dealer badge names the dealer and opens the profile', () => {
    renderShell(testUser());
    const badge = screen.getByRole('button', { name: '查看经销商信息：上海徐汇体验店' });
    expect(badge.textContent).toContain('经销商编码 SH-2001 · 所属租户 维尔墨华东');
    fireEvent.click(badge);
    expect(location.hash).toBe('#/profile');
  });
});

describe('pageTitle', () => {
  it.each([
    ['/', '品牌数智工作台'],
    ['/ai-design/academy', 'AI 学习中心'],
    ['/ai-design', 'VELMO AI 设计'],
    ['/case-videos', '案例视频'],
    ['/videos', '品牌视频'],
    ['/factory-live', '工厂监控直播'],
    ['/documents/d-7', '资料中心'],
    ['/productsx', 'VELMO'],
  ])('%s is titled %s', (path, title) => {
    expect(pageTitle(path)).toBe(title);
  });
});
