// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { detectDesktopPlatform, initializeDesktopPlatform } from '../services/desktopPlatform';
import { DesktopTitleBar, physicalRect } from './DesktopTitleBar';

const host = vi.hoisted(() => ({
  maximized: false,
  calls: [] as string[],
  snapRects: [] as unknown[],
  hostEvents: new Map<string, (payload: unknown) => void>(),
}));

vi.mock('../services/desktopWindow', () => ({
  isWindowMaximized: async () => host.maximized,
  isWindowFocused: async () => true,
  isWindowFullscreen: async () => false,
  minimizeWindow: async () => void host.calls.push('minimize'),
  toggleMaximizeWindow: async () => {
    host.calls.push('toggle_maximize');
    host.maximized = !host.maximized;
  },
  closeWindow: async () => void host.calls.push('close'),
  setSnapRect: async (rect: unknown) => void host.snapRects.push(rect),
  clearSnapRect: async () => void host.snapRects.push('cleared'),
  showSystemMenu: async (position: unknown) => void host.calls.push(JSON.stringify(position)),
  onWindowResized: async () => () => undefined,
  onHostEvent: async (event: string, handler: (payload: unknown) => void) => {
    host.hostEvents.set(event, handler);
    return () => host.hostEvents.delete(event);
  },
  onScaleChanged: () => () => undefined,
  onWindowFocusChanged: () => () => undefined,
}));

const root = document.documentElement;

beforeEach(() => {
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
  vi.stubGlobal('requestAnimationFrame', (run: () => void) => setTimeout(run, 0));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
  Object.assign(host, { maximized: false, calls: [], snapRects: [] });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  root.removeAttribute('data-desktop-platform');
});

const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';

describe('detectDesktopPlatform', () => {
  it.each([
    [true, MAC, 'macos'],
    [true, 'something mac os x something', 'macos'],
    [true, WINDOWS, 'windows'],
    [true, LINUX, null],
    [false, MAC, null],
  ])('host %s, agent %s: %s', (hostPresent, userAgent, platform) => {
    expect(detectDesktopPlatform({ hostPresent, userAgent })).toBe(platform);
  });

  it('marks the root, and removes the mark where there is no platform', () => {
    expect(initializeDesktopPlatform({ hostPresent: true, userAgent: MAC })).toBe('macos');
    expect(root.getAttribute('data-desktop-platform')).toBe('macos');
    initializeDesktopPlatform({ hostPresent: false });
    expect(root.hasAttribute('data-desktop-platform')).toBe(false);
  });
});

describe('DesktopTitleBar', () => {
  it('draws nothing without a platform', () => {
    const { container } = render(<DesktopTitleBar scope="shell" />);
    expect(container.innerHTML).toBe('');
  });

  it.each([
    ['login', ['macos-titlebar-drag-region--login']],
    ['browser', ['macos-titlebar-drag-region--browser']],
    ['shell', ['macos-titlebar-drag-region--shell', 'macos-titlebar-drag-region--shell-edge']],
  ] as const)('on macOS, scope %s draws the drag strips %j and no buttons', (scope, modifiers) => {
    initializeDesktopPlatform({ hostPresent: true, userAgent: MAC });
    const { container } = render(<DesktopTitleBar scope={scope} />);
    const strips = [...container.querySelectorAll('.macos-titlebar-drag-region')];
    expect(strips.map((strip) => strip.classList[1])).toEqual(modifiers);
    for (const strip of strips) {
      expect(strip.getAttribute('data-drag-region')).toBe('');
      expect(strip.getAttribute('aria-hidden')).toBe('true');
    }
    expect(container.querySelector('button')).toBeNull();
  });

  it('on Windows draws the caption bar whose buttons drive the window', async () => {
    initializeDesktopPlatform({ hostPresent: true, userAgent: WINDOWS });
    render(<DesktopTitleBar scope="shell" />);
    expect(screen.getByRole('group', { name: '窗口控制栏' }).className).toBe(
      'windows-titlebar windows-titlebar--shell',
    );
    await waitFor(() => expect(host.hostEvents.size).toBe(2));

    fireEvent.click(screen.getByRole('button', { name: '最小化窗口' }));
    fireEvent.click(screen.getByRole('button', { name: '最大化窗口' }));
    const restore = await screen.findByRole('button', { name: '还原窗口' });
    expect(restore.getAttribute('title')).toBe('还原');
    expect(restore.classList.contains('is-restoring')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '关闭窗口' }));
    await waitFor(() => expect(host.calls).toEqual(['minimize', 'toggle_maximize', 'close']));
  });

  it('on Windows follows the host: maximize hover, maximized change and full screen', async () => {
    initializeDesktopPlatform({ hostPresent: true, userAgent: WINDOWS });
    const { unmount } = render(<DesktopTitleBar scope="login" />);
    await waitFor(() => expect(host.hostEvents.size).toBe(2));
    act(() => host.hostEvents.get('velmo://windows-titlebar/maximize-hover')?.(true));
    const maximize = screen.getByRole('button', { name: '最大化窗口' });
    expect(maximize.classList.contains('is-native-hovered')).toBe(true);
    act(() => host.hostEvents.get('velmo://windows-titlebar/maximized-change')?.(true));
    expect(maximize.classList.contains('is-native-hovered')).toBe(false);
    expect(maximize.getAttribute('aria-label')).toBe('还原窗口');

    Object.defineProperty(document, 'fullscreenElement', { configurable: true, value: root });
    act(() => void document.dispatchEvent(new Event('fullscreenchange')));
    expect(root.getAttribute('data-desktop-fullscreen')).toBe('true');
    expect(screen.getByRole('group', { hidden: true }).hidden).toBe(true);
    await waitFor(() => expect(host.snapRects.at(-1)).toBe('cleared'));

    Object.defineProperty(document, 'fullscreenElement', { configurable: true, value: null });
    act(() => void document.dispatchEvent(new Event('fullscreenchange')));
    expect(root.hasAttribute('data-desktop-fullscreen')).toBe(false);
    unmount();
    await waitFor(() => expect(host.snapRects.at(-1)).toBe('cleared'));
  });

  it('a secondary click on the drag region opens the system menu at the physical position', async () => {
    initializeDesktopPlatform({ hostPresent: true, userAgent: WINDOWS });
    vi.stubGlobal('devicePixelRatio', 1.5);
    const { container } = render(<DesktopTitleBar scope="shell" />);
    await waitFor(() => expect(host.hostEvents.size).toBe(2));
    const region = container.querySelector('.windows-titlebar__drag-region')!;
    const menu = new MouseEvent('contextmenu', {
      clientX: 101,
      clientY: 7,
      bubbles: true,
      cancelable: true,
    });
    act(() => void region.dispatchEvent(menu));
    expect(menu.defaultPrevented).toBe(true);
    await waitFor(() => expect(host.calls).toContain('{"x":152,"y":11}'));
  });
});

describe('physicalRect', () => {
  it.each([
    [{ left: 10.2, top: 0, right: 56.2, bottom: 36 }, 1, { x: 10, y: 0, width: 47, height: 36 }],
    [{ left: 10, top: 0, right: 56, bottom: 36 }, 1.25, { x: 12, y: 0, width: 58, height: 45 }],
    [{ left: 10, top: 0, right: 10, bottom: 36 }, 2, null],
  ])('%o at ratio %d', (box, ratio, rect) => {
    expect(physicalRect(box as DOMRect, ratio)).toEqual(rect);
  });
});
