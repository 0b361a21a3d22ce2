import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  useSyncExternalStore,
} from 'react';
import type { ReactNode } from 'react';

export type ThemePreference = 'light' | 'dark' | 'system';
export type ResolvedTheme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'velmo.desktop.theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

export interface ThemeState {
  readonly preference: ThemePreference;
  readonly resolvedTheme: ResolvedTheme;
  setPreference(preference: ThemePreference): void;
  cycleTheme(): void;
}

const ThemeContext = createContext<ThemeState | null>(null);

/** The stored preference; anything that is not one of the three names counts as "system". */
export function storedThemePreference(): ThemePreference {
  let value: string | null = null;
  try {
    value = globalThis.localStorage?.getItem(THEME_STORAGE_KEY) ?? null;
  } catch {
    // Unreadable storage: follow the system.
  }
  return value === 'light' || value === 'dark' ? value : 'system';
}

function darkQuery(): MediaQueryList | null {
  return typeof globalThis.matchMedia === 'function' ? globalThis.matchMedia(DARK_QUERY) : null;
}

function subscribeSystemTheme(onChange: () => void): () => void {
  const query = darkQuery();
  query?.addEventListener('change', onChange);
  return () => query?.removeEventListener('change', onChange);
}

const systemTheme = (): ResolvedTheme => (darkQuery()?.matches ? 'dark' : 'light');

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [preference, setPreferenceState] = useState(storedThemePreference);
  const system = useSyncExternalStore(subscribeSystemTheme, systemTheme, () => 'light' as const);
  const resolvedTheme = preference === 'system' ? system : preference;

  useEffect(() => {
    const root = document.documentElement;
    root.dataset.theme = resolvedTheme;
    root.style.colorScheme = resolvedTheme;
  }, [resolvedTheme]);

  const setPreference = useCallback((next: ThemePreference) => {
    try {
      globalThis.localStorage?.setItem(THEME_STORAGE_KEY, next);
    } catch {
      // The choice still holds for this run.
    }
    setPreferenceState(next);
  }, []);

  const cycleTheme = useCallback(
    () => setPreference(resolvedTheme === 'dark' ? 'light' : 'dark'),
    [resolvedTheme, setPreference],
  );

  const state = useMemo(
    () => ({ preference, resolvedTheme, setPreference, cycleTheme }),
    [preference, resolvedTheme, setPreference, cycleTheme],
  );
  return <ThemeContext.Provider value={state}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeState {
  const state = useContext(ThemeContext);
  if (state === null) throw new Error('useTheme must be used inside ThemeProvider');
  return state;
}
