// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { signInForTests, signOutForTests, testUser } from '../services/testing/fakeSession';
import {
  clearPageMemory,
  MAX_PAGE_VALUES,
  pageMemoryGeneration,
  readPageScrollPosition,
  savePageScrollPosition,
  usePageState,
} from './usePageState';

beforeEach(() => {
  signInForTests();
  clearPageMemory();
});

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('usePageState', () => {
  it('keeps a value across unmount and mount', () => {
    const first = renderHook(() => usePageState('products.category', 'all'));
    act(() => first.result.current[1]('cabinets'));
    first.unmount();
    const again = renderHook(() => usePageState('products.category', 'all'));
    expect(again.result.current[0]).toBe('cabinets');
  });

  it('signing out and in again as the same user empties values and positions', () => {
    const { result } = renderHook(() => usePageState('products.query', ''));
    act(() => result.current[1]('橱柜'));
    savePageScrollPosition('route:/products', 640, pageMemoryGeneration());
    const before = pageMemoryGeneration();

    act(() => {
      signOutForTests();
      signInForTests();
    });

    expect(pageMemoryGeneration()).toBe(before + 2);
    expect(result.current[0]).toBe('');
    expect(readPageScrollPosition('route:/products')).toBeUndefined();
  });

  it('a token refresh of the same principal keeps the memory', () => {
    const { result } = renderHook(() => usePageState('documents.section', 'all'));
    act(() => result.current[1]('manuals'));
    act(() => signInForTests(testUser()));
    expect(result.current[0]).toBe('manuals');
  });

  it('a setter captured before sign-out changes nothing afterwards', () => {
    const { result } = renderHook(() => usePageState('showroom.item', 'none'));
    const capturedSetter = result.current[1];
    act(() => signOutForTests());
    act(() => capturedSetter('picture-17'));
    expect(result.current[0]).toBe('none');
    act(() => result.current[1]('picture-18'));
    expect(result.current[0]).toBe('picture-18');
  });

  it('the 121st key evicts the key written longest ago; reading does not refresh a key', () => {
    const write = (key: string) => renderHook(() => usePageState(key, key)).unmount();
    for (let index = 0; index < MAX_PAGE_VALUES; index += 1) write(`key-${index}`);
    // Reading key-0 again does not move it to the newest end.
    const reread = renderHook(() => usePageState('key-0', 'initial again'));
    expect(reread.result.current[0]).toBe('key-0');
    reread.unmount();

    write('key-120');

    expect(renderHook(() => usePageState('key-1', 'gone')).result.current[0]).toBe('key-1');
    expect(renderHook(() => usePageState('key-0', 'gone')).result.current[0]).toBe('gone');
  });

  it('an update function receives the current value; an identical value notifies nobody', () => {
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return usePageState('case-videos.visible-count', 24);
    });
    act(() => result.current[1]((count) => count + 24));
    expect(result.current[0]).toBe(48);
    const settled = renders;
    act(() => result.current[1](48));
    expect(renders).toBe(settled);
  });
});

describe('savePageScrollPosition', () => {
  it.each([
    ['a finite offset', 320, 320],
    ['a negative offset, stored as 0', -40, 0],
    ['NaN, ignored', Number.NaN, undefined],
    ['Infinity, ignored', Number.POSITIVE_INFINITY, undefined],
  ])('%s', (_name, offset, stored) => {
    savePageScrollPosition('route:/documents', offset, pageMemoryGeneration());
    expect(readPageScrollPosition('route:/documents')).toBe(stored);
  });

  it('an offset from an older generation is ignored', () => {
    const generation = pageMemoryGeneration();
    clearPageMemory();
    savePageScrollPosition('route:/documents', 200, generation);
    expect(readPageScrollPosition('route:/documents')).toBeUndefined();
  });
});
