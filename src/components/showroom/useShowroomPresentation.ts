import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';

import {
  isWindowFullscreen,
  onWindowGeometryChanged,
  setShowroomFullscreen,
  type ShowroomFullscreenMode,
} from '../../services/showroomFullscreen';

/**
 * The stage's full-screen presentation. The presentation switches at once; the window or element
 * follows. When the user leaves the window's full screen by a control of the window system, the
 * presentation ends too, but only once the window has been seen full screen: on this window
 * system full screen arrives asynchronously, and a resize on the way there must not end it.
 */
export function useShowroomPresentation(stage: RefObject<HTMLElement | null>) {
  const [presenting, setPresenting] = useState(false);
  const [pending, setPending] = useState(false);
  const [mode, setMode] = useState<ShowroomFullscreenMode>('in-app');
  const live = useRef({ presenting, pending, mode, windowSeenFullScreen: false });
  const mounted = useRef(true);

  const remember = (change: Partial<typeof live.current>) => {
    live.current = { ...live.current, ...change };
  };

  const request = useCallback(
    async (on: boolean) => {
      const element = stage.current;
      if (live.current.pending || element === null) return;
      remember({ pending: true, presenting: on, windowSeenFullScreen: false });
      setPending(true);
      setPresenting(on);
      try {
        const obtained = await setShowroomFullscreen(element, on);
        if (!mounted.current) return;
        remember({ mode: obtained });
        setMode(obtained);
      } finally {
        remember({ pending: false });
        if (mounted.current) setPending(false);
      }
    },
    [stage],
  );

  const end = useCallback(() => {
    remember({ presenting: false, windowSeenFullScreen: false });
    setPresenting(false);
  }, []);

  // The stage as the document's full-screen element.
  useEffect(() => {
    const changed = () => {
      if (document.fullscreenElement !== null && document.fullscreenElement === stage.current) {
        remember({ mode: 'browser-element', presenting: true });
        setMode('browser-element');
        setPresenting(true);
      } else if (live.current.mode === 'browser-element' && live.current.presenting) {
        end();
      }
    };
    document.addEventListener('fullscreenchange', changed);
    return () => document.removeEventListener('fullscreenchange', changed);
  }, [stage, end]);

  // The window's own full screen, left by a control of the window system.
  useEffect(() => {
    let stop: (() => void) | null = null;
    let active = true;
    const check = (reported: boolean) => {
      if (reported) {
        if (live.current.presenting) remember({ windowSeenFullScreen: true });
        return;
      }
      const {
        pending: busy,
        mode: current,
        presenting: shown,
        windowSeenFullScreen,
      } = live.current;
      if (!busy && current === 'native-window' && shown && windowSeenFullScreen) end();
    };
    onWindowGeometryChanged(({ fullScreen }) => {
      if (fullScreen !== undefined) {
        check(fullScreen);
        return;
      }
      if (live.current.pending || live.current.mode !== 'native-window') return;
      isWindowFullscreen().then(check, () => undefined);
    }).then((unsubscribe) => {
      if (active) stop = unsubscribe;
      else unsubscribe();
    });
    return () => {
      active = false;
      stop?.();
    };
  }, [end]);

  // Leaving the page while presenting leaves full screen.
  useEffect(() => {
    mounted.current = true;
    const element = stage.current;
    return () => {
      mounted.current = false;
      if (live.current.presenting && element !== null) {
        void setShowroomFullscreen(element, false).catch(() => undefined);
      }
    };
  }, [stage]);

  const toggle = useCallback(() => request(!live.current.presenting), [request]);
  const leave = useCallback(() => {
    if (live.current.presenting) void request(false);
  }, [request]);

  return { presenting, pending, mode, toggle, leave };
}
