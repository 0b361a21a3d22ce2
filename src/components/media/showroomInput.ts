/**
 * How keys and the wheel move through the smart showroom. Wheel deltas are compared by their
 * absolute size, so a gesture backwards (negative deltas) steps back as surely as one forwards.
 */

export type ShowroomKeyAction = 'leave-full-screen' | 'previous' | 'next' | 'toggle-full-screen';

/** Input types that take typed text; a key pressed there belongs to the field. */
const TEXT_INPUT_TYPES = new Set([
  'text',
  'search',
  'email',
  'url',
  'tel',
  'password',
  'number',
  'date',
  'datetime-local',
  'month',
  'time',
  'week',
]);

export function isTextEntryTarget(target: EventTarget | null): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(target.type);
}

/**
 * Escape leaves full screen even while typing; other keys are left to text fields. The arrows
 * step, "f" toggles full screen.
 */
export function showroomKeyAction(
  key: string,
  fromTextEntry: boolean,
  presenting: boolean,
): ShowroomKeyAction | null {
  if (key === 'Escape') return presenting ? 'leave-full-screen' : null;
  if (fromTextEntry) return null;
  switch (key) {
    case 'ArrowLeft':
    case 'ArrowUp':
      return 'previous';
    case 'ArrowRight':
    case 'ArrowDown':
      return 'next';
    case 'f':
    case 'F':
      return 'toggle-full-screen';
    default:
      return null;
  }
}

/** Smaller deltas on both axes are ignored on the stage. */
export const STAGE_WHEEL_THRESHOLD = 12;
/** One trackpad gesture steps once: later events within this time are ignored. */
export const STAGE_WHEEL_INTERVAL_MS = 380;

/**
 * The delta of the dominant axis (vertical when its size is at least the horizontal one), or 0
 * when both are smaller than `threshold` in size.
 */
export function dominantWheelDelta(deltaX: number, deltaY: number, threshold: number): number {
  const sizeX = Math.abs(deltaX);
  const sizeY = Math.abs(deltaY);
  if (sizeX < threshold && sizeY < threshold) return 0;
  return sizeY >= sizeX ? deltaY : deltaX;
}

/** The stage's wheel: +1 forward, -1 back, 0 ignored; at most one step per interval. */
export function createStageWheelStepper(
  threshold = STAGE_WHEEL_THRESHOLD,
  intervalMs = STAGE_WHEEL_INTERVAL_MS,
) {
  let lastAccepted = Number.NEGATIVE_INFINITY;
  return (deltaX: number, deltaY: number, now: number): -1 | 0 | 1 => {
    const delta = dominantWheelDelta(deltaX, deltaY, threshold);
    if (delta === 0 || now - lastAccepted < intervalMs) return 0;
    lastAccepted = now;
    return delta > 0 ? 1 : -1;
  };
}
