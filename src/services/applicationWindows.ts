/**
 * Application windows for outside sites that refuse to be framed: a web view window of the desktop
 * host (which gets no host services), opened by the main window's page, whose creation is awaited
 * through the host's window events.
 */
import { invoke, isDesktopBridgePresent, listen } from './hostBridge';
import { applicationWindowSize, type ScreenArea } from './webPortal';

export const WINDOW_CREATED_EVENT = 'velmo://webview/created';
export const WINDOW_ERROR_EVENT = 'velmo://webview/error';
export const WINDOW_CREATION_TIMEOUT_MS = 5_000;

/** Whether the page can open application windows: only inside the desktop host. */
export const canOpenApplicationWindows = () => isDesktopBridgePresent();

let lastLabelTime = 0;

/**
 * "portal-" + the time in base 36. Two windows opened within one millisecond would share a label
 * (and the second would be refused), so a label's time is always past the previous one's.
 */
export function nextApplicationWindowLabel(now: number = Date.now()): string {
  lastLabelTime = Math.max(now, lastLabelTime + 1);
  return `portal-${lastLabelTime.toString(36)}`;
}

interface CreationWatch {
  /** True once the window reports that it was created; false on its error or the time-out. */
  readonly outcome: Promise<boolean>;
  readonly fail: () => void;
}

async function watchCreation(label: string, timeoutMs: number): Promise<CreationWatch> {
  let settle: (created: boolean) => void = () => undefined;
  const outcome = new Promise<boolean>((resolve) => {
    settle = resolve;
  });
  const forLabel = (created: boolean) => (payload: unknown) => {
    const named = typeof payload === 'object' && payload !== null && 'label' in payload;
    if (named && payload.label === label) settle(created);
  };
  const unsubscribe = await Promise.all([
    listen(WINDOW_CREATED_EVENT, forLabel(true)),
    listen(WINDOW_ERROR_EVENT, forLabel(false)),
  ]);
  const timer = setTimeout(() => settle(false), timeoutMs);
  void outcome.then(() => {
    clearTimeout(timer);
    for (const stop of unsubscribe) stop();
  });
  return { outcome, fail: () => settle(false) };
}

/**
 * Resolves true when the window `label` reports that it was created, false when it reports an
 * error or `timeoutMs` passes first.
 */
export async function waitForApplicationWindowCreated(
  label: string,
  timeoutMs: number = WINDOW_CREATION_TIMEOUT_MS,
): Promise<boolean> {
  return (await watchCreation(label, timeoutMs)).outcome;
}

export interface WindowOptions {
  readonly screen?: ScreenArea;
  readonly timeoutMs?: number;
}

/**
 * Opens `address` in a new application window titled `title`, centred and maximised, and resolves
 * whether it was created within the time-out. Never rejects.
 */
export async function openApplicationWindow(
  address: URL,
  title: string,
  { screen = globalThis.screen, timeoutMs = WINDOW_CREATION_TIMEOUT_MS }: WindowOptions = {},
): Promise<boolean> {
  const label = nextApplicationWindowLabel();
  let watch: CreationWatch;
  try {
    // Subscribed before the call: the host reports the outcome while it answers.
    watch = await watchCreation(label, timeoutMs);
  } catch {
    return false;
  }
  invoke('plugin:webview|create_webview_window', {
    label,
    url: address.href,
    title,
    ...applicationWindowSize(screen),
    center: true,
    maximized: true,
    resizable: true,
    decorations: true,
    focus: true,
  }).catch(watch.fail);
  return watch.outcome;
}
