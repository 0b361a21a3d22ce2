/**
 * The session revalidation timer: validates at once, then shortly before the access token is due
 * (or at its expiry without a refresh token), a minute later after a failure, and whenever the
 * window regains focus or the document becomes visible.
 */
import { type AppSession } from '../services/appAuth';
import { MAX_TIMER_DELAY_MS, revalidationDelay } from '../services/appSession';

export interface SessionRevalidationOptions {
  readonly session: AppSession;
  readonly revalidate: (session: AppSession) => Promise<AppSession | null>;
  /** The latest stored session, read when the next validation is planned. */
  readonly latestSession: () => AppSession | null;
  readonly onResult: (session: AppSession | null) => void;
  readonly now?: () => number;
  readonly window?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  readonly document?: Pick<
    Document,
    'addEventListener' | 'removeEventListener' | 'visibilityState'
  >;
}

/** Starts the timer; the function it gives stops it (later results then plan nothing). */
export function startSessionRevalidation(options: SessionRevalidationOptions): () => void {
  const now = options.now ?? Date.now;
  const view = options.window ?? globalThis.window;
  const page = options.document ?? globalThis.document;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running = false;
  let stopped = false;

  // A platform timer fires at once for a delay above 2^31-1 ms, so a far deadline is reached by
  // re-arming in steps, never by one long timeout.
  const arm = (deadline: number) => {
    clearTimeout(timer);
    const left = Math.max(0, deadline - now());
    timer =
      left > MAX_TIMER_DELAY_MS
        ? setTimeout(() => arm(deadline), MAX_TIMER_DELAY_MS)
        : setTimeout(() => void validate(), left);
  };

  const planNext = () => {
    const latest = options.latestSession();
    if (latest === null) return;
    arm(now() + revalidationDelay(latest, now()));
  };

  const validate = async () => {
    if (running || stopped) return;
    running = true;
    try {
      const result = await options.revalidate(options.session);
      if (!stopped) options.onResult(result);
    } catch {
      // A passing failure never discards a local session; the server still guards its data.
    } finally {
      running = false;
      if (!stopped) planNext();
    }
  };

  const onFocus = () => void validate();
  const onVisibility = () => {
    if (page?.visibilityState === 'visible') void validate();
  };
  view?.addEventListener('focus', onFocus);
  page?.addEventListener('visibilitychange', onVisibility);
  void validate();

  return () => {
    stopped = true;
    clearTimeout(timer);
    view?.removeEventListener('focus', onFocus);
    page?.removeEventListener('visibilitychange', onVisibility);
  };
}
