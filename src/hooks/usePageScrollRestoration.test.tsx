// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { useEffect, useRef } from 'react';
import { MemoryRouter, useNavigate, type NavigateFunction } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { signInForTests } from '../services/testing/fakeSession';
import { usePageScrollRestoration } from './usePageScrollRestoration';
import { clearPageMemory } from './usePageState';

const VIEWPORT = 400;
const resizeCallbacks: (() => void)[] = [];

class FakeResizeObserver {
  constructor(private readonly callback: () => void) {}
  observe() {
    resizeCallbacks.push(this.callback);
  }
  disconnect() {
    const index = resizeCallbacks.indexOf(this.callback);
    if (index >= 0) resizeCallbacks.splice(index, 1);
  }
}

/** A scroll container with a settable content height and a clamped offset, as layout gives. */
function scrollable(element: HTMLElement) {
  const state = { content: 3000, top: 0 };
  Object.defineProperties(element, {
    clientHeight: { get: () => VIEWPORT },
    scrollHeight: { get: () => state.content },
    scrollTop: {
      get: () => state.top,
      set: (value: number) => {
        state.top = Math.max(0, Math.min(value, state.content - VIEWPORT));
      },
    },
  });
  return {
    grow(content: number) {
      state.content = content;
      for (const callback of [...resizeCallbacks]) callback();
    },
    userScroll(offset: number) {
      element.scrollTop = offset;
      element.dispatchEvent(new Event('scroll'));
    },
  };
}

let navigate: NavigateFunction;
let container: HTMLDivElement;
let model: ReturnType<typeof scrollable>;

function Page() {
  const ref = useRef<HTMLDivElement>(null);
  const go = useNavigate();
  useEffect(() => {
    navigate = go;
  });
  usePageScrollRestoration(ref);
  return (
    <div
      ref={(element) => {
        ref.current = element;
        if (element && element !== container) {
          container = element;
          model = scrollable(element);
        }
      }}
    />
  );
}

function leaveAndComeBack(scrolledTo: number, contentOnReturn: number) {
  render(
    <MemoryRouter initialEntries={['/documents']}>
      <Page />
    </MemoryRouter>,
  );
  act(() => model.userScroll(scrolledTo));
  act(() => void navigate('/products'));
  model.grow(contentOnReturn);
  act(() => void navigate(-1));
}

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  signInForTests();
  clearPageMemory();
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  resizeCallbacks.length = 0;
  localStorage.clear();
});

describe('usePageScrollRestoration', () => {
  it('going back restores the offset once the page has grown tall enough', () => {
    leaveAndComeBack(1200, 900);
    expect(container.scrollTop).toBe(500);
    act(() => model.grow(2400));
    expect(container.scrollTop).toBe(1200);
  });

  it('a new page starts at its top', () => {
    render(
      <MemoryRouter initialEntries={['/documents']}>
        <Page />
      </MemoryRouter>,
    );
    act(() => model.userScroll(800));
    act(() => void navigate('/products'));
    expect(container.scrollTop).toBe(0);
  });

  it('opening the route again through a link returns to where it was left', () => {
    leaveAndComeBack(700, 3000);
    act(() => void navigate('/products'));
    act(() => void navigate('/documents'));
    expect(container.scrollTop).toBe(700);
  });

  it.each([
    ['a wheel movement', () => container.dispatchEvent(new Event('wheel'))],
    ['a pointer press', () => container.dispatchEvent(new Event('pointerdown'))],
    ['PageDown', () => dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown' }))],
    ['the space bar', () => dispatchEvent(new KeyboardEvent('keydown', { key: ' ' }))],
    ['a scroll away from the restored offset', () => model.userScroll(120)],
  ])('%s stops the restore at once', (_name, takeOver) => {
    leaveAndComeBack(1200, 900);
    act(() => takeOver());
    const offset = container.scrollTop;
    act(() => model.grow(2400));
    expect(container.scrollTop).toBe(offset);
    expect(offset).not.toBe(1200);
  });

  it('other keys do not stop the restore', () => {
    leaveAndComeBack(1200, 900);
    act(() => void dispatchEvent(new KeyboardEvent('keydown', { key: 'a' })));
    act(() => model.grow(2400));
    expect(container.scrollTop).toBe(1200);
  });

  it('gives up after the restore window', () => {
    vi.useFakeTimers();
    try {
      leaveAndComeBack(1200, 900);
      act(() => void vi.advanceTimersByTime(15_000));
      act(() => model.grow(2400));
      expect(container.scrollTop).toBe(500);
    } finally {
      vi.useRealTimers();
    }
  });
});
