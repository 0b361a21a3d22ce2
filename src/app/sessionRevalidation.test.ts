import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AppSession } from '../services/appAuth';
import { startSessionRevalidation } from './sessionRevalidation';

const MINUTE = 60_000;
const START = Date.UTC(2026, 11, 14, 9, 0, 0);

function session(expiresInMs: number, withRefresh: boolean): AppSession {
  return {
    accessToken: 'a',
    tokenType: 'Bearer',
    expiresAt: START + expiresInMs,
    ...(withRefresh ? { refreshToken: 'r', refreshExpiresAt: START + 30 * 24 * 60 * MINUTE } : {}),
    user: {} as AppSession['user'],
  };
}

/** Runs the timer with fake clocks; gives the times (from start) at which it validated. */
function run(stored: AppSession, options: { fail?: boolean } = {}) {
  const validatedAt: number[] = [];
  const events = new EventTarget();
  const page = Object.assign(new EventTarget(), { visibilityState: 'visible' as const });
  const stop = startSessionRevalidation({
    session: stored,
    revalidate: async () => {
      validatedAt.push(Date.now() - START);
      if (options.fail) throw new Error('offline');
      return stored;
    },
    latestSession: () => stored,
    onResult: () => undefined,
    window: events as unknown as Window,
    document: page as unknown as Document,
  });
  return {
    validatedAt,
    stop,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('session revalidation timer', () => {
  it.each([
    [
      'with a refresh token, an hour left: 55 minutes later',
      session(60 * MINUTE, true),
      55 * MINUTE,
    ],
    ['without a refresh token: at the expiry', session(60 * MINUTE, false), 60 * MINUTE],
    ['a target already past: 60 seconds later', session(2 * MINUTE, true), MINUTE],
  ])('%s', async (_case, stored, next) => {
    const timer = run(stored);
    await vi.advanceTimersByTimeAsync(next - 1);
    expect(timer.validatedAt).toEqual([0]);
    await vi.advanceTimersByTimeAsync(1);
    expect(timer.validatedAt).toEqual([0, next]);
    timer.stop();
  });

  it('a failed validation plans the next one all the same', async () => {
    const timer = run(session(60 * MINUTE, true), { fail: true });
    await vi.advanceTimersByTimeAsync(55 * MINUTE);
    expect(timer.validatedAt).toEqual([0, 55 * MINUTE]);
    timer.stop();
  });

  it('a target beyond the longest timer delay is reached by re-arming, never early', async () => {
    const farAway = 40 * 24 * 60 * MINUTE; // more than 2^31-1 ms (about 24.8 days)
    const timer = run(session(farAway, false));
    await vi.advanceTimersByTimeAsync(2 ** 31);
    expect(timer.validatedAt).toEqual([0]);
    await vi.advanceTimersByTimeAsync(farAway - 2 ** 31 - 1);
    expect(timer.validatedAt).toEqual([0]);
    await vi.advanceTimersByTimeAsync(1);
    expect(timer.validatedAt).toEqual([0, farAway]);
    timer.stop();
  });

  it('focus and visibility validate, but never a second time while one runs', async () => {
    let release: () => void = () => undefined;
    const validatedAt: number[] = [];
    const events = new EventTarget();
    const stored = session(60 * MINUTE, true);
    const stop = startSessionRevalidation({
      session: stored,
      revalidate: () => {
        validatedAt.push(Date.now() - START);
        return new Promise((resolve) => (release = () => resolve(stored)));
      },
      latestSession: () => stored,
      onResult: () => undefined,
      window: events as unknown as Window,
      document: Object.assign(new EventTarget(), {
        visibilityState: 'visible' as const,
      }) as unknown as Document,
    });
    events.dispatchEvent(new Event('focus'));
    expect(validatedAt).toHaveLength(1);
    release();
    await vi.advanceTimersByTimeAsync(MINUTE);
    events.dispatchEvent(new Event('focus'));
    expect(validatedAt).toEqual([0, MINUTE]);
    stop();
  });

  it('after teardown a late result plans nothing', async () => {
    const timer = run(session(60 * MINUTE, true));
    timer.stop();
    await vi.advanceTimersByTimeAsync(120 * MINUTE);
    expect(timer.validatedAt).toEqual([0]);
  });
});
