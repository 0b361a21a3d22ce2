import { useCallback, useEffect, useRef, useState } from 'react';

/** After this long without a load the page offers a retry and an application window. */
export const SLOW_FRAME_MS = 15_000;

export type FramePhase = 'loading' | 'loaded' | 'failed';

export interface PortalFrame {
  readonly phase: FramePhase;
  readonly slow: boolean;
  /** Changes on every reload: the frame element is keyed by it, so a reload is a new frame. */
  readonly attempt: number;
  readonly attachFrame: (element: HTMLIFrameElement | null) => void;
  readonly onLoad: () => void;
  readonly onError: () => void;
  readonly reload: () => void;
}

/** Directives under which the interface's policy refuses a frame's address. */
const FRAME_DIRECTIVES = new Set(['frame-src', 'child-src', 'default-src']);

function blocksFrame(
  event: SecurityPolicyViolationEvent,
  frame: HTMLIFrameElement | null,
): boolean {
  const directive = (event.effectiveDirective || event.violatedDirective || '').split(' ')[0];
  if (!FRAME_DIRECTIVES.has(directive)) return false;
  // The report may come from the frame element itself or, in some engines, from the document.
  return !(event.target instanceof Element) || event.target === frame;
}

/**
 * The load state of the portal's frame. A frame the content security policy refused still fires
 * its load event (for the engine's empty error page), so a policy violation for frames counts as
 * a failure whatever arrives after it.
 */
export function usePortalFrame(active: boolean): PortalFrame {
  const [phase, setPhase] = useState<FramePhase>('loading');
  const [slow, setSlow] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const frame = useRef<HTMLIFrameElement | null>(null);

  useEffect(() => {
    if (!active) return undefined;
    const timer = setTimeout(() => setSlow(true), SLOW_FRAME_MS);
    return () => clearTimeout(timer);
  }, [active, attempt]);

  useEffect(() => {
    if (!active) return undefined;
    const refused = (event: SecurityPolicyViolationEvent) => {
      if (blocksFrame(event, frame.current)) setPhase('failed');
    };
    document.addEventListener('securitypolicyviolation', refused, true);
    return () => document.removeEventListener('securitypolicyviolation', refused, true);
  }, [active]);

  const attachFrame = useCallback((element: HTMLIFrameElement | null) => {
    frame.current = element;
  }, []);
  const onLoad = useCallback(
    () => setPhase((current) => (current === 'failed' ? current : 'loaded')),
    [],
  );
  const onError = useCallback(() => setPhase('failed'), []);
  const reload = useCallback(() => {
    setPhase('loading');
    setSlow(false);
    setAttempt((current) => current + 1);
  }, []);

  // A frame that has loaded or failed is no longer slow.
  return {
    phase,
    slow: slow && phase === 'loading',
    attempt,
    attachFrame,
    onLoad,
    onError,
    reload,
  };
}
