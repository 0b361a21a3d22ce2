import { describe, expect, it } from 'vitest';

import { STRIP_STEP, stripRange, stripScrollFor } from './thumbnailStrip';

describe('the thumbnail strip draws only what it shows', () => {
  it.each([
    ['a short strip draws every unit', 0, 900, 12, { first: 0, end: 12 }],
    ['the first stretch of a 20,000-page strip', 0, 940, 20_000, { first: 0, end: 16 }],
    [
      'the middle of a 20,000-page strip',
      10_000 * STRIP_STEP,
      940,
      20_000,
      { first: 9_994, end: 10_016 },
    ],
    ['scrolled past the end', 30_000 * STRIP_STEP, 940, 20_000, { first: 20_000, end: 20_000 }],
    ['an empty strip', 0, 940, 0, { first: 0, end: 0 }],
    ['before layout (no width yet)', 0, 0, 116, { first: 0, end: 7 }],
    ['a scroll position that is not a number', Number.NaN, 940, 116, { first: 0, end: 16 }],
  ])('%s', (_, left, width, count, range) => {
    expect(stripRange(left, width, count)).toEqual(range);
  });

  it('keeps the current unit in the middle, within the strip', () => {
    expect(stripScrollFor(0, 940, 116)).toBe(0);
    expect(stripScrollFor(115, 940, 116)).toBe(116 * STRIP_STEP - 10 - 940);
    const middle = stripScrollFor(58, 940, 116);
    expect(middle + 470).toBeGreaterThan(58 * STRIP_STEP);
    expect(middle + 470).toBeLessThan(59 * STRIP_STEP);
    expect(stripScrollFor(3, 940, 4)).toBe(0);
  });
});
