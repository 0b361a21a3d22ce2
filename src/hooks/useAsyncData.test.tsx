// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ContentModuleEvent, ContentModuleListener } from '../services/contentModules';
import { signInForTests, signOutForTests, testUser } from '../services/testing/fakeSession';
import { resetAsyncDataSnapshots, useAsyncData, type Loader } from './useAsyncData';

const listeners = new Set<ContentModuleListener>();

vi.mock('../services/contentModules', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services/contentModules')>()),
  subscribeContentModules: (listener: ContentModuleListener) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
}));

const { ContentAccessError } = await import('../services/contentModules');

function emit(event: Omit<ContentModuleEvent, 'scope'> & { scope?: 'public' | 'member' }) {
  act(() => {
    for (const listener of [...listeners]) listener({ scope: 'public', ...event });
  });
}

/** A loader whose calls the test settles one by one. */
function controlledLoader<T>() {
  const calls: { forceRefresh?: boolean; resolve(value: T): void; reject(error: unknown): void }[] =
    [];
  const loader: Loader<T> = (options) =>
    new Promise<T>((resolve, reject) => calls.push({ ...options, resolve, reject }));
  const settle = async (value: T | Error) => {
    await waitFor(() => expect(calls.length).toBeGreaterThan(0));
    const call = calls.shift()!;
    await act(async () => (value instanceof Error ? call.reject(value) : call.resolve(value)));
  };
  return { loader, calls, settle };
}

beforeEach(() => {
  signInForTests();
  resetAsyncDataSnapshots();
});

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('useAsyncData', () => {
  it('a page mounted again shows its public snapshot in the first render and refreshes', async () => {
    const { loader, settle, calls } = controlledLoader<{ items: number[] }>();
    const first = renderHook(() => useAsyncData(loader, 'products'));
    expect(first.result.current).toMatchObject({ data: null, loading: true });
    await settle({ items: [1] });
    first.unmount();

    const renders: { data: unknown; loading: boolean }[] = [];
    const again = renderHook(() => {
      const state = useAsyncData(loader, ' products ,products');
      renders.push(state);
      return state;
    });
    expect(renders[0]).toMatchObject({ data: { items: [1] }, loading: false });
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(again.result.current.refreshing).toBe(true);
    await settle({ items: [1, 2] });
    expect(again.result.current).toMatchObject({ data: { items: [1, 2] }, refreshing: false });
  });

  it('a new principal never sees the previous data, not even for one render', async () => {
    const { loader, settle } = controlledLoader<string>();
    const seen: (string | null)[] = [];
    renderHook(() => {
      const state = useAsyncData(loader, 'videos');
      seen.push(state.data);
      return state;
    });
    await settle('films of 2001');
    seen.length = 0;
    act(() => signInForTests(testUser({ userId: 8, dealerId: 2002 })));
    expect(seen[0]).toBeNull();
    expect(seen).not.toContain('films of 2001');
  });

  it('a result of the previous principal is dropped', async () => {
    const { loader, settle, calls } = controlledLoader<string>();
    const { result } = renderHook(() => useAsyncData(loader, 'documents'));
    await waitFor(() => expect(calls).toHaveLength(1));
    act(() => {
      signOutForTests();
      signInForTests();
    });
    await settle('late answer of the old session');
    expect(result.current.data).toBeNull();
    await settle('answer of the new session');
    expect(result.current.data).toBe('answer of the new session');
  });

  it('a failure after data keeps the data, stale with the refresh error', async () => {
    const { loader, settle } = controlledLoader<string>();
    const { result } = renderHook(() => useAsyncData(loader, 'brand'));
    await settle('story');
    act(() => result.current.retry());
    await settle(new Error('云端栏目暂时不可用'));
    expect(result.current).toMatchObject({
      data: 'story',
      error: null,
      stale: true,
      refreshError: new Error('云端栏目暂时不可用'),
    });
  });

  it('a failure without data is the error; a thrown non-error reads "内容载入失败"', async () => {
    const { loader, calls } = controlledLoader<string>();
    const { result } = renderHook(() => useAsyncData(loader, 'brand'));
    await waitFor(() => expect(calls).toHaveLength(1));
    await act(async () => calls.shift()!.reject('text'));
    expect(result.current).toMatchObject({ data: null, loading: false });
    expect(result.current.error?.message).toBe('内容载入失败');
  });

  it('retry forces the reload', async () => {
    const { loader, settle, calls } = controlledLoader<string>();
    const { result } = renderHook(() => useAsyncData(loader, 'brand'));
    await waitFor(() => expect(calls[0]?.forceRefresh).toBe(false));
    await settle('a');
    act(() => result.current.retry());
    await waitFor(() => expect(calls[0]?.forceRefresh).toBe(true));
  });

  it('an access-denied event removes shown data at once, with no request running', async () => {
    const { loader, settle } = controlledLoader<string>();
    const { result } = renderHook(() => useAsyncData(loader, 'showroom'));
    await settle('policy');
    emit({ module: 'showroom', type: 'access-denied' });
    expect(result.current.data).toBeNull();
    expect(result.current.error).toBeInstanceOf(ContentAccessError);
    expect(result.current.error?.message).toBe('该内容当前未开放');
  });

  it('a ContentAccessError from the loader denies and drops the snapshot', async () => {
    const { loader, settle } = controlledLoader<string>();
    const first = renderHook(() => useAsyncData(loader, 'documents'));
    await settle('members only');
    act(() => first.result.current.retry());
    await settle(new ContentAccessError('没有查看此内容的权限'));
    expect(first.result.current).toMatchObject({ data: null });
    expect(first.result.current.error?.message).toBe('没有查看此内容的权限');
    first.unmount();
    const again = renderHook(() => useAsyncData(loader, 'documents'));
    expect(again.result.current.loading).toBe(true);
  });

  it('"updated" offers the update to a mounted page and drops the snapshot for the next mount', async () => {
    const { loader, settle } = controlledLoader<string>();
    const page = renderHook(() => useAsyncData(loader, 'products'));
    await settle('revision 1');
    emit({ module: 'products', type: 'updated' });
    expect(page.result.current).toMatchObject({ data: 'revision 1', updateAvailable: true });
    page.unmount();
    const next = renderHook(() => useAsyncData(loader, 'products'));
    expect(next.result.current).toMatchObject({ data: null, loading: true });
  });

  it('a result whose module changed during the request is shown but not kept', async () => {
    const { loader, settle } = controlledLoader<string>();
    const page = renderHook(() => useAsyncData(loader, 'products'));
    emit({ module: 'products', type: 'updated' });
    await settle('revision 1');
    expect(page.result.current.data).toBe('revision 1');
    page.unmount();
    expect(renderHook(() => useAsyncData(loader, 'products')).result.current.data).toBeNull();
  });

  it('a composite view from a stale cache stays stale until every module validated', async () => {
    const { loader, settle } = controlledLoader<{ source: string }>();
    const { result } = renderHook(() => useAsyncData(loader, 'case-gallery,showroom'));
    await settle({ source: 'stale-cache' });
    expect(result.current.stale).toBe(true);
    emit({ module: 'showroom', type: 'validated' });
    expect(result.current.stale).toBe(true);
    emit({ module: 'case-gallery', type: 'validated' });
    expect(result.current.stale).toBe(false);
  });

  it('a refresh error of a listed module marks shown data stale with that error', async () => {
    const { loader, settle } = controlledLoader<string>();
    const { result } = renderHook(() => useAsyncData(loader, 'videos'));
    await settle('films');
    emit({ module: 'videos', type: 'refresh-error', error: new Error('内容更新暂时不可用') });
    expect(result.current.stale).toBe(true);
    expect(result.current.refreshError?.message).toBe('内容更新暂时不可用');
    emit({ module: 'products', type: 'refresh-error' });
    emit({ module: 'videos', type: 'validated' });
    expect(result.current.stale).toBe(false);
  });
});
