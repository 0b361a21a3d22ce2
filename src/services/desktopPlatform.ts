import { isDesktopBridgePresent } from './hostBridge';

/**
 * Which desktop window form the interface draws for: the macOS overlay title bar or the Windows
 * caption bar. None in a plain browser and on other systems (the window manager's frame serves).
 */
export type DesktopPlatform = 'macos' | 'windows';

export interface DesktopPlatformOverrides {
  readonly hostPresent?: boolean;
  readonly userAgent?: string;
  readonly root?: HTMLElement;
}

const MACOS_AGENT = /Macintosh|Mac OS X/i;
const WINDOWS_AGENT = /Windows NT/i;

export function detectDesktopPlatform(
  overrides: DesktopPlatformOverrides = {},
): DesktopPlatform | null {
  const hostPresent = overrides.hostPresent ?? isDesktopBridgePresent();
  if (!hostPresent) return null;
  const userAgent = overrides.userAgent ?? globalThis.navigator?.userAgent ?? '';
  if (MACOS_AGENT.test(userAgent)) return 'macos';
  if (WINDOWS_AGENT.test(userAgent)) return 'windows';
  return null;
}

/** Marks the platform on the document root (`data-desktop-platform`) before the first render. */
export function initializeDesktopPlatform(
  overrides: DesktopPlatformOverrides = {},
): DesktopPlatform | null {
  const platform = detectDesktopPlatform(overrides);
  const root = overrides.root ?? document.documentElement;
  if (platform === null) root.removeAttribute('data-desktop-platform');
  else root.setAttribute('data-desktop-platform', platform);
  return platform;
}

/** The platform marked on the document root. */
export function desktopPlatform(
  root: HTMLElement = document.documentElement,
): DesktopPlatform | null {
  const marked = root.getAttribute('data-desktop-platform');
  return marked === 'macos' || marked === 'windows' ? marked : null;
}

/** Whether shortcuts use the Command key: on macOS, in the host or in a browser there. */
export function usesCommandKey(): boolean {
  const platform = desktopPlatform();
  if (platform !== null || isDesktopBridgePresent()) return platform === 'macos';
  return /^Mac/i.test(globalThis.navigator?.platform ?? '');
}
