// @vitest-environment jsdom
import { act, cleanup, render, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { ThemeProvider, useTheme } from './ThemeProvider';

function systemPrefersDark(dark: boolean) {
  vi.stubGlobal('matchMedia', () => ({
    matches: dark,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
});

describe('ThemeProvider', () => {
  it.each([
    ['dark', false, 'dark', 'dark'],
    ['sepia', true, 'system', 'dark'],
    [null, false, 'system', 'light'],
  ])('stored %s with a dark system %s: %s, resolved %s', (stored, dark, preference, resolved) => {
    if (stored !== null) localStorage.setItem('velmo.desktop.theme', stored);
    systemPrefersDark(dark);
    const { result } = renderHook(() => useTheme(), { wrapper: ThemeProvider });
    expect(result.current.preference).toBe(preference);
    expect(result.current.resolvedTheme).toBe(resolved);
    expect(document.documentElement.dataset.theme).toBe(resolved);
  });

  it('cycling from a dark system goes to light, and never back to "system"', () => {
    systemPrefersDark(true);
    const { result } = renderHook(() => useTheme(), { wrapper: ThemeProvider });
    act(() => result.current.cycleTheme());
    expect(result.current.preference).toBe('light');
    act(() => result.current.cycleTheme());
    expect(result.current.preference).toBe('dark');
  });

  it('useTheme outside the provider fails', () => {
    const Probe = () => {
      useTheme();
      return null;
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow('useTheme must be used inside ThemeProvider');
  });
});
