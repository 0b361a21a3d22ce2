/**
 * The thumbnail strip draws only the thumbnails in and next to its visible stretch: a manifest may
 * list up to 20,000 pages, and a button per page would cost the reader its frame budget on every
 * page turn.
 */

export const STRIP_ITEM_WIDTH = 84;
export const STRIP_GAP = 10;
export const STRIP_STEP = STRIP_ITEM_WIDTH + STRIP_GAP;
const OVERSCAN = 6;

export interface StripRange {
  /** First unit drawn. */
  readonly first: number;
  /** One past the last unit drawn. */
  readonly end: number;
}

/** The units to draw for a strip scrolled to `scrollLeft` and `viewportWidth` wide. */
export function stripRange(scrollLeft: number, viewportWidth: number, count: number): StripRange {
  if (count <= 0) return { first: 0, end: 0 };
  const left = Math.max(0, Number.isFinite(scrollLeft) ? scrollLeft : 0);
  const width = Math.max(STRIP_STEP, Number.isFinite(viewportWidth) ? viewportWidth : 0);
  const first = Math.max(0, Math.floor(left / STRIP_STEP) - OVERSCAN);
  const end = Math.min(count, Math.ceil((left + width) / STRIP_STEP) + OVERSCAN);
  return { first: Math.min(first, end), end };
}

/** The scroll position that puts unit `index` in the middle of the strip. */
export function stripScrollFor(index: number, viewportWidth: number, count: number): number {
  const total = count * STRIP_STEP - STRIP_GAP;
  const centred = index * STRIP_STEP + STRIP_ITEM_WIDTH / 2 - viewportWidth / 2;
  return Math.max(0, Math.min(Math.max(0, total - viewportWidth), centred));
}

export function twoDigitNumber(number: number): string {
  return String(number).padStart(2, '0');
}
