import { X } from 'lucide-react';
import { useEffect, useRef, type ReactNode, type RefObject } from 'react';

import { useEscapeToClose, useModalFocus } from './useModalFocus';

/** Locks the scrolling of the page area around `anchor` while mounted. */
function useScrollLock(anchor: RefObject<HTMLElement | null>, enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return undefined;
    const scroller = anchor.current?.closest<HTMLElement>('.app-shell__main') ?? document.body;
    const previous = scroller.style.overflow;
    scroller.style.overflow = 'hidden';
    return () => {
      scroller.style.overflow = previous;
    };
  }, [anchor, enabled]);
}

/**
 * The frame of a film player over the page: a backdrop that closes on a press, a modal dialog
 * holding focus with Escape to close, the picture's stage and a details column headed by the
 * close button.
 */
export function PlayerDialog({
  label,
  closeLabel,
  aspectRatio,
  variant,
  lockScroll = false,
  onClose,
  stage,
  children,
}: {
  label: string;
  closeLabel: string;
  aspectRatio: string;
  /** A modifier class for the backdrop, its dialog and its stage ("recording-player"). */
  variant?: string;
  lockScroll?: boolean;
  onClose: () => void;
  stage: ReactNode;
  children: ReactNode;
}) {
  const root = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  useModalFocus(root, closeButton);
  useScrollLock(root, lockScroll);
  useEscapeToClose(onClose);
  const withVariant = (base: string, part = '') =>
    variant === undefined ? base : `${base} ${variant}${part}`;

  return (
    <div
      className={withVariant('course-player')}
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={root}
        className={withVariant('course-player__dialog', '__dialog')}
        role="dialog"
        aria-modal="true"
        aria-label={label}
      >
        <div
          className={variant === undefined ? 'course-player__stage' : `${variant}__stage`}
          style={{ aspectRatio }}
        >
          {stage}
        </div>
        <div className="course-player__details">
          <button
            ref={closeButton}
            type="button"
            className="course-player__close"
            onClick={onClose}
            aria-label={closeLabel}
            title={closeLabel}
          >
            <X aria-hidden />
          </button>
          {children}
        </div>
      </div>
    </div>
  );
}
