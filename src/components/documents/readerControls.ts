/** Zoom, pan and key rules of the page-bundle reader's stage. */

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;
export const ZOOM_STEP = 0.25;
export const WHEEL_ZOOM_STEP = 0.2;
export const DOUBLE_CLICK_ZOOM = 2.2;

/** Within 1 to 4, and free of the drift that repeated 0.2 steps leave behind. */
export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return MIN_ZOOM;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.round(zoom * 100) / 100));
}

export function zoomBy(zoom: number, delta: number): number {
  return clampZoom(zoom + delta);
}

/** A wheel event with Control or Command: towards the reader (negative deltaY) zooms in. */
export function wheelZoom(zoom: number, deltaY: number): number {
  if (deltaY === 0) return zoom;
  return zoomBy(zoom, deltaY < 0 ? WHEEL_ZOOM_STEP : -WHEEL_ZOOM_STEP);
}

export function doubleClickZoom(zoom: number): number {
  return zoom > MIN_ZOOM ? MIN_ZOOM : DOUBLE_CLICK_ZOOM;
}

export function zoomPercent(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export interface Point {
  readonly x: number;
  readonly y: number;
}

export const NO_PAN: Point = { x: 0, y: 0 };

/**
 * The pan while dragging: where the pan stood when the drag began plus the pointer's travel since,
 * held to the distance the zoomed page overhangs its frame on each side (the page is translated,
 * then scaled about its centre), so it can never be dragged out of sight. No pan at zoom 1.
 */
export function dragPan(
  panAtStart: Point,
  pointerAtStart: Point,
  pointer: Point,
  zoom: number,
  frame: { readonly width: number; readonly height: number },
): Point {
  if (zoom <= MIN_ZOOM) return NO_PAN;
  const limit = (size: number, value: number) => {
    const overhang = ((zoom - 1) * size) / 2;
    return Math.min(overhang, Math.max(-overhang, value));
  };
  return {
    x: limit(frame.width, panAtStart.x + pointer.x - pointerAtStart.x),
    y: limit(frame.height, panAtStart.y + pointer.y - pointerAtStart.y),
  };
}

export type ReaderKeyAction = 'previous' | 'next' | 'zoom-in' | 'zoom-out' | 'full-screen';

const KEY_ACTIONS: Readonly<Record<string, ReaderKeyAction>> = {
  ArrowLeft: 'previous',
  PageUp: 'previous',
  ArrowRight: 'next',
  PageDown: 'next',
  '+': 'zoom-in',
  '=': 'zoom-in',
  '-': 'zoom-out',
  f: 'full-screen',
  F: 'full-screen',
};

/**
 * The reader's action for a key, or null. Keys held with Control, Command or Alt stay with the
 * system and the web view (page zoom, shortcuts).
 */
export function readerKeyAction(event: {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
}): ReaderKeyAction | null {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  return Object.hasOwn(KEY_ACTIONS, event.key) ? KEY_ACTIONS[event.key] : null;
}
