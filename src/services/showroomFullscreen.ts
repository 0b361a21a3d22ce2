/**
 * Full-screen presentation of the smart showroom: the application window inside the desktop
 * host, else the stage element in the browser, else a presentation inside the page (which always
 * works). Each way that fails falls through to the next.
 */
import { invoke, isDesktopBridgePresent, listen } from './hostBridge';

export type ShowroomFullscreenMode = 'native-window' | 'browser-element' | 'in-app';

/** Whether the interface runs inside the desktop host (the bridge marker is present). */
export const isNativeDesktopRuntime = () => isDesktopBridgePresent();

const setWindowFullscreen = (value: boolean) =>
  invoke<null>('plugin:window|set_fullscreen', { value });

export const isWindowFullscreen = () => invoke<boolean>('plugin:window|is_fullscreen');

async function enter(stage: HTMLElement): Promise<ShowroomFullscreenMode> {
  if (isNativeDesktopRuntime()) {
    try {
      // The host answers once the window system shows the window full screen.
      await setWindowFullscreen(true);
      return 'native-window';
    } catch {
      // Falls through to the element.
    }
  }
  try {
    if (typeof stage.requestFullscreen === 'function') {
      await stage.requestFullscreen();
      return 'browser-element';
    }
  } catch {
    // Falls through to the presentation inside the page.
  }
  return 'in-app';
}

async function leave(): Promise<ShowroomFullscreenMode> {
  let windowLeft = false;
  if (isNativeDesktopRuntime()) {
    try {
      await setWindowFullscreen(false);
      windowLeft = true;
    } catch {
      windowLeft = false;
    }
  }
  if (document.fullscreenElement && typeof document.exitFullscreen === 'function') {
    await document.exitFullscreen().catch(() => undefined);
    return 'browser-element';
  }
  return windowLeft ? 'native-window' : 'in-app';
}

/** Enters or leaves full screen for `stage`; gives the mode that was obtained. */
export function setShowroomFullscreen(
  stage: HTMLElement,
  on: boolean,
): Promise<ShowroomFullscreenMode> {
  return on ? enter(stage) : leave();
}

type Unsubscribe = () => void;

/** The window's resizes and full-screen changes, inside the desktop host. */
export function onWindowGeometryChanged(
  handler: (change: { fullScreen?: boolean }) => void,
): Promise<Unsubscribe> {
  if (!isNativeDesktopRuntime()) return Promise.resolve(() => undefined);
  return Promise.all([
    listen('velmo://window/resized', () => handler({})),
    listen<{ fullScreen?: unknown }>('velmo://window/full-screen-changed', (payload) =>
      handler(typeof payload?.fullScreen === 'boolean' ? { fullScreen: payload.fullScreen } : {}),
    ),
  ]).then((stops) => () => {
    for (const stop of stops) stop();
  });
}
