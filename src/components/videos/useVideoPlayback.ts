import { useCallback, useEffect, useState, type RefObject } from 'react';

export interface VideoPlayback {
  /** Changes when a fresh element must be mounted (the retry after a playback error). */
  readonly elementKey: number;
  readonly playing: boolean;
  readonly muted: boolean;
  readonly ready: boolean;
  readonly failed: boolean;
  readonly play: () => void;
  readonly toggle: () => void;
  readonly toggleMuted: () => void;
  readonly markReady: () => void;
  readonly markFailed: () => void;
  readonly retry: () => void;
  /** The element's own play and pause events keep `playing` true to the element. */
  readonly onPlay: () => void;
  readonly onPause: () => void;
}

interface PlaybackState {
  readonly identity: string;
  readonly playing: boolean;
  readonly ready: boolean;
  readonly failed: boolean;
}

const freshState = (identity: string): PlaybackState => ({
  identity,
  playing: true,
  ready: false,
  failed: false,
});

/**
 * The state every player shares. Starting playback may be refused (autoplay policy, a removed
 * source): a refused `play()` leaves the video paused and shows the play control; it never mounts
 * another element.
 */
export function useVideoPlayback(
  identity: string,
  videoRef: RefObject<HTMLVideoElement | null>,
): VideoPlayback {
  const [elementKey, setElementKey] = useState(0);
  const [muted, setMuted] = useState(false);
  // Ready, failed and playing belong to one video: a new identity starts them afresh.
  const fresh = freshState(identity);
  const [held, setHeld] = useState(fresh);
  const current = held.identity === identity ? held : fresh;
  const change = useCallback(
    (patch: Partial<Omit<PlaybackState, 'identity'>>) =>
      setHeld((previous) => ({
        ...(previous.identity === identity ? previous : freshState(identity)),
        ...patch,
      })),
    [identity],
  );

  const play = useCallback(() => {
    const video = videoRef.current;
    if (video === null) return;
    change({ playing: true });
    const started = video.play() as Promise<void> | undefined;
    started?.catch(() => change({ playing: false }));
  }, [change, videoRef]);

  const toggle = useCallback(() => {
    const video = videoRef.current;
    if (video === null) return;
    if (video.paused) play();
    else {
      video.pause();
      change({ playing: false });
    }
  }, [play, change, videoRef]);

  return {
    elementKey,
    playing: current.playing,
    muted,
    ready: current.ready,
    failed: current.failed,
    play,
    toggle,
    toggleMuted: useCallback(() => setMuted((value) => !value), []),
    markReady: useCallback(() => change({ ready: true }), [change]),
    markFailed: useCallback(() => change({ failed: true }), [change]),
    retry: useCallback(() => {
      change({ failed: false, ready: false, playing: true });
      setElementKey((key) => key + 1);
    }, [change]),
    onPlay: useCallback(() => change({ playing: true }), [change]),
    onPause: useCallback(() => change({ playing: false }), [change]),
  };
}

/** Whole-player full screen; a refusal (no user gesture, no support) changes nothing. */
export function requestElementFullscreen(element: HTMLElement | null): void {
  const request = element?.requestFullscreen?.bind(element);
  if (request === undefined) return;
  void request().catch(() => undefined);
}

/**
 * The address a video element can play. A clip carried in the asset table is served by the
 * interface's own scheme, which the media engine cannot read with ranges, so it plays from a
 * `blob:` copy; every other address plays as it is.
 */
export function useVideoSource(url: string): string | null {
  const carried = url.startsWith('/') && !url.startsWith('//');
  const [blob, setBlob] = useState<{ url: string; objectUrl: string } | null>(null);
  useEffect(() => {
    if (!carried) return undefined;
    let objectUrl: string | null = null;
    let cancelled = false;
    void globalThis
      .fetch(url)
      .then((response) => (response.ok ? response.blob() : Promise.reject(new Error('clip'))))
      .then((body) => {
        if (cancelled) return;
        objectUrl = URL.createObjectURL(body);
        setBlob({ url, objectUrl });
      })
      // Without a copy the address is tried as it is, and the element's error offers the retry.
      .catch(() => {
        if (!cancelled) setBlob({ url, objectUrl: url });
      });
    return () => {
      cancelled = true;
      if (objectUrl !== null) URL.revokeObjectURL(objectUrl);
    };
  }, [url, carried]);
  if (!carried) return url;
  return blob?.url === url ? blob.objectUrl : null;
}

/** Starts each mounted element once its source is known (a refusal leaves it paused). */
export function useAutoplay(playback: VideoPlayback, source: string | null): void {
  const { play, elementKey } = playback;
  useEffect(() => {
    if (source !== null) play();
  }, [play, source, elementKey]);
}
