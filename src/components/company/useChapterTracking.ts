import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

import { currentChapterIndex, railScrollTarget } from './chapterTracking';

/** The nearest ancestor that scrolls vertically: the shell's main area, else the document. */
function scrollContainerOf(element: HTMLElement): HTMLElement {
  for (let node = element.parentElement; node !== null; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

const prefersReducedMotion = () =>
  typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

export interface ChapterTracking {
  readonly current: number;
  /** Scrolls a chapter to the top of the view and focuses it. */
  readonly open: (index: number) => void;
  readonly chapterRef: (index: number) => (element: HTMLElement | null) => void;
}

/**
 * Follows the scroll position of the page's scroll container: the current chapter, the
 * navigation's height as `--brand-nav-height` on the page, and the rail keeping its button in view.
 */
export function useChapterTracking(
  page: RefObject<HTMLElement | null>,
  navigation: RefObject<HTMLElement | null>,
  rail: RefObject<HTMLElement | null>,
  chapterCount: number,
): ChapterTracking {
  const [current, setCurrent] = useState(0);
  const chapters = useRef<(HTMLElement | null)[]>([]);
  const refs = useRef(new Map<number, (element: HTMLElement | null) => void>());

  const chapterRef = useCallback((index: number) => {
    let ref = refs.current.get(index);
    if (ref === undefined) {
      ref = (element) => {
        chapters.current[index] = element;
      };
      refs.current.set(index, ref);
    }
    return ref;
  }, []);

  useEffect(() => {
    const root = page.current;
    if (root === null || chapterCount === 0) return undefined;
    const container = scrollContainerOf(root);
    let frame = 0;

    const measure = () => {
      frame = 0;
      const nav = navigation.current;
      if (nav !== null) root.style.setProperty('--brand-nav-height', `${nav.offsetHeight}px`);
      const tops = chapters.current
        .slice(0, chapterCount)
        .map((chapter) => chapter?.getBoundingClientRect().top ?? Number.POSITIVE_INFINITY);
      const navigationBottom = nav?.getBoundingClientRect().bottom ?? 0;
      setCurrent(Math.max(0, currentChapterIndex(tops, navigationBottom, container)));
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };

    measure();
    const scrollTarget = container === document.scrollingElement ? window : container;
    scrollTarget.addEventListener('scroll', schedule, { passive: true });
    window.addEventListener('resize', schedule);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      scrollTarget.removeEventListener('scroll', schedule);
      window.removeEventListener('resize', schedule);
    };
  }, [page, navigation, chapterCount]);

  useLayoutEffect(() => {
    const railElement = rail.current;
    const button = railElement?.querySelectorAll<HTMLElement>('button')[current];
    if (railElement === null || railElement === undefined || button === undefined) return;
    const target = railScrollTarget({
      buttonLeft: button.offsetLeft,
      buttonRight: button.offsetLeft + button.offsetWidth,
      scrollLeft: railElement.scrollLeft,
      railWidth: railElement.clientWidth,
    });
    if (target !== null) railElement.scrollTo({ left: target });
  }, [rail, current]);

  const open = useCallback((index: number) => {
    const chapter = chapters.current[index];
    if (!chapter) return;
    chapter.scrollIntoView({
      behavior: prefersReducedMotion() ? 'auto' : 'smooth',
      block: 'start',
    });
    chapter.focus({ preventScroll: true });
  }, []);

  return { current, open, chapterRef };
}
