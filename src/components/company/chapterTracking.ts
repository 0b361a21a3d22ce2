/** The company page's scroll rules: which chapter is current, and how the chapter rail follows it. */

/** How far below the navigation's bottom edge a chapter's top may lie and still count as reached. */
export const CHAPTER_REACH_PX = 32;
/** Within this distance of its end the scroll container counts as scrolled to the end. */
export const END_TOLERANCE_PX = 2;
/** Room left beside a rail button scrolled into view, on the side it came in from. */
export const RAIL_MARGIN_PX = 8;

export interface ScrollPosition {
  readonly scrollTop: number;
  readonly clientHeight: number;
  readonly scrollHeight: number;
}

/**
 * The current chapter: the last one whose top (in viewport pixels) lies at or above the
 * navigation's bottom edge + 32 px, the first when none does, the last when the container is
 * scrolled to its end (and not at its start).
 */
export function currentChapterIndex(
  chapterTops: readonly number[],
  navigationBottom: number,
  position: ScrollPosition,
): number {
  if (chapterTops.length === 0) return -1;
  const atEnd =
    position.scrollTop > 0 &&
    position.scrollTop + position.clientHeight >= position.scrollHeight - END_TOLERANCE_PX;
  if (atEnd) return chapterTops.length - 1;
  let current = 0;
  chapterTops.forEach((top, index) => {
    if (top <= navigationBottom + CHAPTER_REACH_PX) current = index;
  });
  return current;
}

export interface RailGeometry {
  /** The button's left and right edges in the rail's content coordinates. */
  readonly buttonLeft: number;
  readonly buttonRight: number;
  readonly scrollLeft: number;
  readonly railWidth: number;
}

/** The rail's new horizontal scroll offset that shows the button, or null when it is in view. */
export function railScrollTarget({
  buttonLeft,
  buttonRight,
  scrollLeft,
  railWidth,
}: RailGeometry): number | null {
  if (buttonLeft < scrollLeft) return Math.max(0, buttonLeft - RAIL_MARGIN_PX);
  if (buttonRight > scrollLeft + railWidth) return buttonRight - railWidth + RAIL_MARGIN_PX;
  return null;
}
