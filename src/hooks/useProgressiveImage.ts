import { useCallback, useEffect, useState } from 'react';

export interface ProgressiveImageOptions {
  /** Shown at once while the full picture loads. */
  readonly thumbnailSrc?: string | null;
  /**
   * Keep showing the last picture this hook finished while the next one loads. For moving within
   * one gallery only: never across products or accounts.
   */
  readonly retainPrevious?: boolean;
}

export interface ProgressiveImageState {
  /** What to show now. */
  readonly src: string | null;
  readonly requestedSrc: string | null;
  readonly loading: boolean;
  readonly error: boolean;
  readonly showingPrevious: boolean;
  readonly retry: () => void;
}

interface Held {
  readonly key: string;
  readonly src: string | null;
  readonly loading: boolean;
  readonly error: boolean;
  /** The last full picture this hook finished. */
  readonly lastReady: string | null;
}

/** The view of a new address or attempt: the remembered or the thumbnail picture, loading. */
function started(
  held: Held,
  key: string,
  requested: string | null,
  thumbnail: string | null,
  retainPrevious: boolean,
): Held {
  if (requested === null) return { key, src: null, loading: false, error: false, lastReady: null };
  const shown = retainPrevious && held.lastReady !== null ? held.lastReady : thumbnail;
  return { key, src: shown, loading: true, error: false, lastReady: held.lastReady };
}

/**
 * The picture of a gallery or detail view that never blanks: the thumbnail (or the previous
 * picture) stays until the full picture has loaded and decoded off-screen.
 */
export function useProgressiveImage(
  requested: string | null,
  options: ProgressiveImageOptions = {},
): ProgressiveImageState {
  const thumbnail = options.thumbnailSrc ?? null;
  const retainPrevious = options.retainPrevious ?? false;
  const [attempt, setAttempt] = useState(0);
  const key = `${attempt}|${requested ?? ''}`;
  const [held, setHeld] = useState<Held>(() =>
    started(
      { key: '', src: null, loading: false, error: false, lastReady: null },
      key,
      requested,
      thumbnail,
      retainPrevious,
    ),
  );
  // A new address or attempt starts its view during render, so no frame shows the old one.
  const view = held.key === key ? held : started(held, key, requested, thumbnail, retainPrevious);
  if (view !== held) setHeld(view);

  useEffect(() => {
    if (requested === null) return undefined;
    let current = true;
    const finish = () => {
      if (!current) return;
      setHeld((shown) =>
        shown.key === key
          ? { key, src: requested, loading: false, error: false, lastReady: requested }
          : shown,
      );
    };
    const picture = new Image();
    picture.decoding = 'async';
    picture.onload = () => {
      // Some web views reject decode() for a picture that has loaded; it is shown all the same.
      picture
        .decode()
        .catch(() => undefined)
        .then(finish);
    };
    picture.onerror = () => {
      if (!current) return;
      setHeld((shown) => (shown.key === key ? { ...shown, loading: false, error: true } : shown));
    };
    picture.src = requested;
    if (picture.complete && picture.naturalWidth > 0) finish();
    return () => {
      current = false;
      picture.onload = null;
      picture.onerror = null;
    };
    // The key names the address and the attempt.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const retry = useCallback(() => setAttempt((value) => value + 1), []);
  const showingPrevious =
    retainPrevious && view.src !== null && view.src === view.lastReady && view.src !== requested;
  return {
    src: view.src,
    requestedSrc: requested,
    loading: view.loading,
    error: view.error,
    showingPrevious,
    retry,
  };
}
