// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ContentLoading, ContentRefreshStatus } from './ContentLoading';
import { routeLoadingView } from './RouteLoading';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const quiet = { refreshing: false, stale: false, updateAvailable: false, error: null };

describe('ContentRefreshStatus', () => {
  it.each([
    [200, null],
    [300, '正在同步最新内容'],
  ])('refreshing for %i ms shows %s and no button', (elapsed, text) => {
    const onRetry = vi.fn();
    const { container } = render(<ContentRefreshStatus {...quiet} refreshing onRetry={onRetry} />);
    act(() => void vi.advanceTimersByTime(elapsed));
    expect(container.textContent || null).toBe(text);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('a refresh that ends before 240 ms never shows, also when the next one starts', () => {
    const { container, rerender } = render(<ContentRefreshStatus {...quiet} refreshing />);
    act(() => void vi.advanceTimersByTime(200));
    rerender(<ContentRefreshStatus {...quiet} />);
    rerender(<ContentRefreshStatus {...quiet} refreshing />);
    act(() => void vi.advanceTimersByTime(200));
    expect(container.textContent).toBe('');
  });

  it.each([
    [{ updateAvailable: true, stale: true }, '有新内容可更新', '更新内容'],
    [{ stale: true, error: new Error('x') }, '暂未同步，正在显示上次内容', '重试'],
    [{ error: new Error('x') }, '内容暂时无法更新', '重试'],
    [{ stale: true, refreshing: true }, '暂未同步，正在显示上次内容', '同步中'],
  ])('%o: "%s" with the button "%s"', (state, message, action) => {
    render(<ContentRefreshStatus {...quiet} {...state} onRetry={() => undefined} />);
    expect(screen.getByRole('status').textContent).toBe(message);
    expect(screen.getByRole('button').textContent).toBe(action);
    expect((screen.getByRole('button') as HTMLButtonElement).disabled).toBe(action === '同步中');
  });
});

describe('ContentLoading', () => {
  it.each([
    ['products', {}, 10],
    ['documents', {}, 0],
    ['videos', {}, 3],
    ['videos', { videoAspect: 'portrait' as const }, 6],
    ['videos', { videoLayout: 'courses' as const }, 2],
    ['videos', { videoLayout: 'grid' as const }, 4],
  ] as const)('variant %s %o draws %i cards', (variant, extra, cards) => {
    const { container } = render(<ContentLoading variant={variant} {...extra} />);
    expect(container.querySelectorAll('.skeleton--card')).toHaveLength(cards);
    expect(container.firstElementChild?.getAttribute('data-loading-variant')).toBe(variant);
  });

  it('is a busy region announcing its label, with 8 filters only where pages filter', () => {
    const { container, rerender } = render(<ContentLoading variant="documents" />);
    expect(screen.getByRole('status').textContent).toBe('正在准备内容');
    expect(container.querySelector('[aria-busy="true"]')?.getAttribute('aria-label')).toBe(
      '正在准备内容',
    );
    expect(container.querySelectorAll('.skeleton--filter')).toHaveLength(8);
    rerender(<ContentLoading variant="company" />);
    expect(container.querySelectorAll('.skeleton--filter')).toHaveLength(0);
  });
});

describe('routeLoadingView', () => {
  it.each([
    ['/products/p-12', { variant: 'detail', title: '产品详情' }],
    ['/products', { variant: 'products', title: '产品中心' }],
    ['/documents/d-1', { variant: 'detail', title: '资料阅读' }],
    ['/case-videos', { variant: 'videos', title: '案例视频', videoAspect: 'portrait' }],
    ['/videos', { variant: 'videos', title: '品牌视频' }],
    ['/ai-design/academy', { variant: 'videos', title: 'AI 教学' }],
    ['/profile', { variant: 'documents' }],
  ])('%s', (path, expected) => {
    expect(routeLoadingView(path)).toMatchObject(expected);
    if (path === '/profile') expect(routeLoadingView(path).title).toBeUndefined();
  });
});
