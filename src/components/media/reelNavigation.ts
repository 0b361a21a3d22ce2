/** The reel player's stepping rules: wrap-around steps, its keys and the wheel gate. */

export const WHEEL_THRESHOLD = 18;
export const WHEEL_COOLDOWN_MS = 620;

/** The index `delta` steps away, wrapping; nothing moves with fewer than two videos. */
export function steppedIndex(index: number, delta: number, count: number): number {
  if (count < 2) return index;
  return (((index + delta) % count) + count) % count;
}

export type ReelKeyAction = 'close' | 'next' | 'previous' | 'toggle' | null;

export function reelKeyAction(key: string): ReelKeyAction {
  switch (key) {
    case 'Escape':
      return 'close';
    case 'ArrowDown':
    case 'ArrowRight':
      return 'next';
    case 'ArrowUp':
    case 'ArrowLeft':
      return 'previous';
    case ' ':
      return 'toggle';
    default:
      return null;
  }
}

/**
 * Turns wheel movements into steps: a vertical delta whose size is under the threshold is ignored
 * (in either direction), and after an accepted step the wheel rests for the cool-down.
 */
export function createWheelGate(threshold = WHEEL_THRESHOLD, cooldownMs = WHEEL_COOLDOWN_MS) {
  let restUntil = -Infinity;
  return (deltaY: number, now: number): -1 | 0 | 1 => {
    if (Math.abs(deltaY) < threshold || now < restUntil) return 0;
    restUntil = now + cooldownMs;
    return deltaY > 0 ? 1 : -1;
  };
}
