/**
 * The arithmetic of the smart showroom's two scrolling rails: which thumbnails are rendered, and
 * where a rail scrolls so that the active thumbnail or the pressed category is in view.
 */

/** The most thumbnails the rail renders at once. */
export const THUMBNAIL_WINDOW_SIZE = 96;
/** How many thumbnails before the active one the window starts, where it can. */
export const THUMBNAIL_WINDOW_LEAD = 32;

export interface ThumbnailWindow {
  /** Index of the first rendered item. */
  readonly start: number;
  /** Index after the last rendered item. */
  readonly end: number;
  /** Items before the window ("+{k}" marker when above 0). */
  readonly before: number;
  /** Items after the window. */
  readonly after: number;
}

const clamp = (value: number, minimum: number, maximum: number) =>
  Math.min(Math.max(value, minimum), maximum);

export function thumbnailWindow(count: number, activeIndex: number): ThumbnailWindow {
  const size = Math.min(count, THUMBNAIL_WINDOW_SIZE);
  const start = clamp(activeIndex - THUMBNAIL_WINDOW_LEAD, 0, count - size);
  const end = start + size;
  return { start, end, before: start, after: count - end };
}

/** The scroll that centres an element in the rail, clamped to the rail's scroll range. */
export function centeredThumbnailScrollLeft(
  railWidth: number,
  scrollWidth: number,
  thumbnailLeft: number,
  thumbnailWidth: number,
): number {
  const largest = Math.max(0, scrollWidth - railWidth);
  return clamp(thumbnailLeft + thumbnailWidth / 2 - railWidth / 2, 0, largest);
}

/**
 * The scroll that brings a button into view: the current one while the button lies inside the
 * visible part shrunk by `inset` on both sides (1 px tolerance), else the one that centres it.
 * `buttonLeft` is in the rail's content coordinates.
 */
export function visibleCategoryScrollLeft(
  railWidth: number,
  scrollWidth: number,
  currentScroll: number,
  buttonLeft: number,
  buttonWidth: number,
  inset = 6,
): number {
  const current = clamp(currentScroll, 0, Math.max(0, scrollWidth - railWidth));
  if (railWidth <= 0 || buttonWidth <= 0) return current;
  const visibleStart = current + inset;
  const visibleEnd = current + railWidth - inset;
  if (buttonLeft >= visibleStart - 1 && buttonLeft + buttonWidth <= visibleEnd + 1) return current;
  return centeredThumbnailScrollLeft(railWidth, scrollWidth, buttonLeft, buttonWidth);
}
