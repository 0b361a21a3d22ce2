import { useLayoutEffect, type RefObject } from 'react';
import { useLocation, useNavigationType } from 'react-router';

import {
  pageMemoryGeneration,
  readPageScrollPosition,
  savePageScrollPosition,
  usePageMemoryGeneration,
} from './usePageState';

/** How long a restore keeps waiting for the page to grow tall enough. */
export const RESTORE_WINDOW_MS = 15_000;

const TAKE_OVER_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ']);
const TAKE_OVER_EVENTS = ['wheel', 'touchstart', 'pointerdown'] as const;

/** Sets the offset without smooth scrolling, so the restore lands in one frame. */
function scrollInstantly(element: HTMLElement, offset: number): void {
  const behaviour = element.style.scrollBehavior;
  element.style.scrollBehavior = 'auto';
  element.scrollTop = offset;
  element.style.scrollBehavior = behaviour;
}

/**
 * Restores the offset of `container` for the route entry shown, following a page that renders in
 * steps, until the user takes over; records it again when the route is left.
 */
export function usePageScrollRestoration(
  container: RefObject<HTMLElement | null>,
  enabled = true,
): void {
  const location = useLocation();
  const navigationType = useNavigationType();
  const generation = usePageMemoryGeneration();
  const routeKey = `${location.pathname}${location.search}`;
  const entryKey = location.key;

  useLayoutEffect(() => {
    const element = container.current;
    if (!enabled || element === null) return undefined;
    const entryScrollKey = `entry:${entryKey}:${routeKey}`;
    const routeScrollKey = `route:${routeKey}`;
    const fromHistory =
      navigationType === 'POP' ? readPageScrollPosition(entryScrollKey) : undefined;
    const target = fromHistory ?? readPageScrollPosition(routeScrollKey) ?? 0;

    let restoring = target > 0;
    let keepTarget = restoring;
    let lastSet = 0;
    let lastObserved = 0;

    let resizes: ResizeObserver | null = null;
    let mutations: MutationObserver | null = null;
    const giveUp = setTimeout(() => stopRestoring(), RESTORE_WINDOW_MS);
    const takeOver = () => {
      keepTarget = false;
      stopRestoring();
    };
    const onKey = (event: KeyboardEvent) => {
      if (TAKE_OVER_KEYS.has(event.key)) takeOver();
    };
    const onScroll = () => {
      lastObserved = element.scrollTop;
      if (restoring && Math.abs(element.scrollTop - lastSet) > 1) takeOver();
    };

    function stopRestoring() {
      if (!restoring) return;
      restoring = false;
      resizes?.disconnect();
      mutations?.disconnect();
      clearTimeout(giveUp);
      for (const type of TAKE_OVER_EVENTS) element?.removeEventListener(type, takeOver);
      removeEventListener('keydown', onKey);
    }

    function restoreStep() {
      if (!restoring || element === null) return;
      if (pageMemoryGeneration() !== generation) {
        stopRestoring();
        return;
      }
      const largest = element.scrollHeight - element.clientHeight;
      scrollInstantly(element, Math.min(target, largest));
      lastSet = element.scrollTop;
      lastObserved = lastSet;
      if (largest >= target - 1) {
        keepTarget = false;
        stopRestoring();
      }
    }

    element.addEventListener('scroll', onScroll, { passive: true });
    if (restoring) {
      // Layout is observed only while restoring: the page may render in several steps.
      const sizes = new ResizeObserver(() => restoreStep());
      sizes.observe(element);
      for (const child of element.children) sizes.observe(child);
      mutations = new MutationObserver(() => {
        for (const child of element.children) sizes.observe(child);
        restoreStep();
      });
      mutations.observe(element, { childList: true, subtree: true });
      resizes = sizes;
      for (const type of TAKE_OVER_EVENTS) {
        element.addEventListener(type, takeOver, { passive: true });
      }
      addEventListener('keydown', onKey);
      restoreStep();
    } else {
      // A page opened afresh starts at its top, not at the previous page's offset.
      clearTimeout(giveUp);
      scrollInstantly(element, 0);
      lastObserved = 0;
    }

    return () => {
      const offset = keepTarget ? target : lastObserved;
      stopRestoring();
      element.removeEventListener('scroll', onScroll);
      savePageScrollPosition(entryScrollKey, offset, generation);
      savePageScrollPosition(routeScrollKey, offset, generation);
    };
  }, [container, enabled, entryKey, routeKey, navigationType, generation]);
}
