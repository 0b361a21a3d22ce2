// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { portalRoute } from '../services/webPortal';
import { PORTAL_MESSAGES, WebPortalPage } from './WebPortalPage';

const windows = vi.hoisted(() => ({
  desktop: true,
  opened: [] as { address: string; title: string; settle: (created: boolean) => void }[],
}));

vi.mock('../services/applicationWindows', () => ({
  canOpenApplicationWindows: () => windows.desktop,
  openApplicationWindow: (address: URL, title: string) =>
    new Promise<boolean>((settle) => windows.opened.push({ address: address.href, title, settle })),
}));

const BRAND = 'https://www.velmo.test/about/company/';
const SISTER = 'https://www.movende.test/';

beforeEach(() => {
  windows.desktop = true;
  windows.opened = [];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function renderPortal(route: string, { history = true, strict = false } = {}) {
  const entries = history ? ['/company', route] : [route];
  const tree = (
    <MemoryRouter initialEntries={entries} initialIndex={entries.length - 1}>
      <Routes>
        <Route path="/browser" element={<WebPortalPage />} />
        <Route path="/company" element={<p>company page</p>} />
        <Route path="/" element={<p>home page</p>} />
      </Routes>
    </MemoryRouter>
  );
  render(strict ? <StrictMode>{tree}</StrictMode> : tree);
}

const frame = () => document.querySelector('iframe');
const notice = () => screen.queryByRole('alert')?.querySelector('p')?.textContent ?? null;
const spinner = () => screen.queryByRole('status')?.textContent ?? null;
const button = (name: string) => screen.getByRole('button', { name });

function policyViolation(target: EventTarget, directive: string) {
  const event = Object.assign(new Event('securitypolicyviolation', { bubbles: true }), {
    effectiveDirective: directive,
    violatedDirective: directive,
    blockedURI: SISTER,
  });
  act(() => void target.dispatchEvent(event));
}

describe('an address the portal does not show', () => {
  it.each([
    ['a sixth origin', portalRoute('https://www.velmo-group.test/', '集团'), '集团'],
    ['credentials', portalRoute('https://user:pw@www.movende.test/', ''), '网页内容'],
    ['not parseable', '/browser?url=not%20an%20address&title=%20%20', '网页内容'],
    ['no address', '/browser', '网页内容'],
  ])('%s: no frame, the notice, retry disabled', (_, route, title) => {
    renderPortal(route);
    expect(frame()).toBeNull();
    expect(notice()).toBe(PORTAL_MESSAGES.invalid);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(title);
    expect(button('重试')).toHaveProperty('disabled', true);
    expect(button('重新加载')).toHaveProperty('disabled', true);
    expect(button('应用窗口打开')).toHaveProperty('disabled', true);
    expect(button('在应用窗口打开')).toHaveProperty('disabled', true);
  });
});

describe('a framed site', () => {
  it('frames the address in a sandbox that cannot navigate the interface', () => {
    renderPortal(portalRoute(SISTER, 'ignored'));
    const element = frame();
    expect(element?.getAttribute('src')).toBe(SISTER);
    expect(element?.getAttribute('title')).toBe('莫汶德官网');
    expect(element?.getAttribute('referrerpolicy')).toBe('strict-origin-when-cross-origin');
    expect(element?.getAttribute('allow')?.split('; ')).toEqual([
      'accelerometer',
      'autoplay',
      'camera',
      'clipboard-read',
      'clipboard-write',
      'fullscreen',
      'gyroscope',
      'microphone',
    ]);
    const sandbox = element?.getAttribute('sandbox')?.split(' ') ?? [];
    expect(sandbox).toContain('allow-scripts');
    expect(sandbox.filter((token) => token.includes('top-navigation'))).toEqual([]);
  });

  it('shows the slow notice at 15 s, keeps the spinner, and clears both on load', () => {
    vi.useFakeTimers();
    renderPortal(portalRoute(SISTER, ''));
    expect(spinner()).toBe('正在打开莫汶德官网');
    act(() => vi.advanceTimersByTime(14_999));
    expect(notice()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(notice()).toBe(PORTAL_MESSAGES.slow);
    expect(spinner()).toBe('正在打开莫汶德官网');
    act(() => vi.advanceTimersByTime(5_000));
    fireEvent.load(frame() as HTMLIFrameElement);
    expect(notice()).toBeNull();
    expect(spinner()).toBeNull();
  });

  it.each([
    ['on the frame', () => frame() as EventTarget],
    ['on the document', () => document],
  ])('a frame the policy refused (reported %s) fails, whatever loads after', (_, target) => {
    vi.useFakeTimers();
    renderPortal(portalRoute(SISTER, ''));
    policyViolation(target(), 'frame-src');
    fireEvent.load(frame() as HTMLIFrameElement);
    expect(notice()).toBe(PORTAL_MESSAGES.failed);
    expect(spinner()).toBeNull();

    // A retry is a new frame with a new 15-second timer.
    const first = frame();
    fireEvent.click(button('重试'));
    expect(frame()).not.toBe(first);
    expect(notice()).toBeNull();
    expect(spinner()).toBe('正在打开莫汶德官网');
    act(() => vi.advanceTimersByTime(14_999));
    expect(notice()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(notice()).toBe(PORTAL_MESSAGES.slow);
  });

  it('other policy reports leave the frame alone', () => {
    renderPortal(portalRoute(SISTER, ''));
    policyViolation(document, 'img-src');
    fireEvent.load(frame() as HTMLIFrameElement);
    expect(notice()).toBeNull();
  });

  it('a failed application window says so; a created one hides the notice', async () => {
    vi.useFakeTimers();
    renderPortal(portalRoute(SISTER, ''));
    act(() => vi.advanceTimersByTime(15_000));
    fireEvent.click(button('应用窗口打开'));
    expect(button('正在打开')).toHaveProperty('disabled', true);
    expect(button('在应用窗口打开')).toHaveProperty('disabled', true);
    await act(async () => windows.opened[0].settle(false));
    expect(notice()).toBe(PORTAL_MESSAGES.windowFailed);

    fireEvent.click(button('在应用窗口打开'));
    await act(async () => windows.opened[1].settle(true));
    expect(notice()).toBeNull();
    expect(windows.opened.map((opened) => opened.address)).toEqual([SISTER, SISTER]);
  });
});

describe('the brand website', () => {
  it('opens one application window on arrival, even under double effects, then goes back', async () => {
    renderPortal(portalRoute(BRAND, '维尔墨品牌官网'), { strict: true });
    expect(frame()).toBeNull();
    expect(notice()).toBe(PORTAL_MESSAGES.refusesFraming);
    expect(screen.queryByRole('button', { name: '重试' })).toBeNull();
    expect(button('重新加载')).toHaveProperty('disabled', true);
    expect(windows.opened).toEqual([
      { address: BRAND, title: '维尔墨品牌官网', settle: expect.any(Function) },
    ]);
    await act(async () => windows.opened[0].settle(true));
    expect(screen.getByText('company page')).toBeTruthy();
  });

  it('stays with a notice when the window cannot be created', async () => {
    renderPortal(portalRoute(BRAND, ''));
    await act(async () => windows.opened[0].settle(false));
    expect(notice()).toBe(PORTAL_MESSAGES.windowFailed);
    expect(button('应用窗口打开')).toHaveProperty('disabled', false);
  });

  it('outside the desktop host only shows its notice', () => {
    windows.desktop = false;
    renderPortal(portalRoute(BRAND, ''));
    expect(notice()).toBe(PORTAL_MESSAGES.refusesFraming);
    expect(windows.opened).toEqual([]);
    expect(screen.queryByRole('button', { name: '应用窗口打开' })).toBeNull();
    expect(screen.queryByRole('button', { name: '在应用窗口打开' })).toBeNull();
  });
});

describe('going back', () => {
  it.each([
    [
      'the back button, with history',
      true,
      () => fireEvent.click(button('返回上一页')),
      'company page',
    ],
    [
      'Escape, with history',
      true,
      () => fireEvent.keyDown(window, { key: 'Escape' }),
      'company page',
    ],
    [
      'the back button, without history',
      false,
      () => fireEvent.click(button('返回上一页')),
      'home page',
    ],
  ])('%s', (_, history, act, page) => {
    renderPortal(portalRoute(SISTER, ''), { history });
    act();
    expect(screen.getByText(page)).toBeTruthy();
  });
});
