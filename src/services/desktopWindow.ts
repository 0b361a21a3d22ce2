import { invoke, listen } from './hostBridge';

/**
 * The main window as the drawn caption bar needs it: its state, its buttons, its changes, and the
 * three title-bar commands that tie the caption bar to the system's snap layouts and window menu.
 */
export interface PhysicalRect {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

type Unsubscribe = () => void;

const windowCommand = <T>(operation: string, args: Record<string, unknown> = {}) =>
  invoke<T>(`plugin:window|${operation}`, args);

export const isWindowMaximized = () => windowCommand<boolean>('is_maximized');
export const isWindowFocused = () => windowCommand<boolean>('is_focused');
export const isWindowFullscreen = () => windowCommand<boolean>('is_fullscreen');
export const minimizeWindow = () => windowCommand<null>('minimize');
export const toggleMaximizeWindow = () => windowCommand<null>('toggle_maximize');
export const closeWindow = () => windowCommand<null>('close');

export const setSnapRect = (rect: PhysicalRect) =>
  invoke<null>('windows_titlebar_set_snap_rect', { rect });
export const clearSnapRect = () => invoke<null>('windows_titlebar_clear_snap_rect');
export const showSystemMenu = (position: { x: number; y: number }) =>
  invoke<null>('windows_titlebar_show_system_menu', { position });

export const onWindowResized = (handler: () => void): Promise<Unsubscribe> =>
  listen('velmo://window/resized', handler);

export const onHostEvent = <T>(event: string, handler: (payload: T) => void) =>
  listen<T>(event, handler);

/** Focus changes of this window as the page sees them. */
export function onWindowFocusChanged(handler: (focused: boolean) => void): Unsubscribe {
  const focus = () => handler(true);
  const blur = () => handler(false);
  addEventListener('focus', focus);
  addEventListener('blur', blur);
  return () => {
    removeEventListener('focus', focus);
    removeEventListener('blur', blur);
  };
}

/** Device-pixel-ratio changes (the window moved to a screen of another scale). */
export function onScaleChanged(handler: () => void): Unsubscribe {
  let query: MediaQueryList | null = null;
  const watch = () => {
    query?.removeEventListener('change', changed);
    query = matchMedia(`(resolution: ${devicePixelRatio}dppx)`);
    query.addEventListener('change', changed);
  };
  function changed() {
    watch();
    handler();
  }
  watch();
  return () => query?.removeEventListener('change', changed);
}
