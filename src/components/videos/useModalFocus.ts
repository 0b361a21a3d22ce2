import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

const enabledButtons = (root: HTMLElement) =>
  [...root.querySelectorAll<HTMLElement>('button, [href], video[controls]')].filter(
    (element) => !(element as HTMLButtonElement).disabled && element.tabIndex >= 0,
  );

/**
 * Keeps keyboard focus inside a modal player: the initial element takes it on open, Tab and
 * Shift+Tab cycle through the player's enabled controls, and focus found outside (a click on the
 * page behind, a closed menu) is brought back to the first or last control.
 */
export function useModalFocus(
  root: RefObject<HTMLElement | null>,
  initial: RefObject<HTMLElement | null>,
): void {
  useLayoutEffect(() => {
    initial.current?.focus({ preventScroll: true });
  }, [initial]);

  const lastKeyBackwards = useRef(false);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const element = root.current;
      if (event.key !== 'Tab' || element === null) return;
      lastKeyBackwards.current = event.shiftKey;
      const controls = enabledButtons(element);
      if (controls.length === 0) return;
      const position = controls.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey
        ? position <= 0
          ? controls.length - 1
          : position - 1
        : position < 0 || position === controls.length - 1
          ? 0
          : position + 1;
      event.preventDefault();
      controls[next].focus();
    };
    const onFocusIn = (event: FocusEvent) => {
      const element = root.current;
      if (element === null || element.contains(event.target as Node)) return;
      const controls = enabledButtons(element);
      if (controls.length === 0) return;
      (lastKeyBackwards.current ? controls[controls.length - 1] : controls[0]).focus();
    };
    document.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('focusin', onFocusIn);
    };
  }, [root]);
}

/**
 * The player's keys, anywhere in the document while it is open: `handle` answers whether it used
 * the key, and a used key does not also scroll or press the focused control.
 */
export function useDocumentKeys(handle: (key: string) => boolean): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (handle(event.key)) event.preventDefault();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [handle]);
}

/** Escape anywhere in the document closes the player. */
export function useEscapeToClose(onClose: () => void): void {
  useDocumentKeys(
    useCallback(
      (key: string) => {
        if (key !== 'Escape') return false;
        onClose();
        return true;
      },
      [onClose],
    ),
  );
}
