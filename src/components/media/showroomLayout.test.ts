import { describe, expect, test } from 'vitest';

import {
  centeredThumbnailScrollLeft,
  thumbnailWindow,
  visibleCategoryScrollLeft,
} from './showroomLayout';

describe('thumbnailWindow', () => {
  test.for<{ name: string; count: number; active: number; expected: object }>([
    {
      name: '200 items, the 150th active: clamped to 104, no marker after',
      count: 200,
      active: 149,
      expected: { start: 104, end: 200, before: 104, after: 0 },
    },
    {
      name: '200 items, the 10th active: from the start, 104 after',
      count: 200,
      active: 9,
      expected: { start: 0, end: 96, before: 0, after: 104 },
    },
    {
      name: '200 items, the 100th active: 32 before it',
      count: 200,
      active: 99,
      expected: { start: 67, end: 163, before: 67, after: 37 },
    },
    {
      name: 'fewer items than the window',
      count: 5,
      active: 4,
      expected: { start: 0, end: 5, before: 0, after: 0 },
    },
    { name: 'no items', count: 0, active: 0, expected: { start: 0, end: 0, before: 0, after: 0 } },
  ])('$name', ({ count, active, expected }) => {
    expect(thumbnailWindow(count, active)).toEqual(expected);
  });
});

test.for<{ name: string; args: [number, number, number, number]; expected: number }>([
  { name: 'centres the thumbnail', args: [400, 2000, 800, 100], expected: 650 },
  { name: 'not before the start', args: [400, 2000, 20, 100], expected: 0 },
  { name: 'not past the end', args: [400, 2000, 1950, 50], expected: 1600 },
  { name: 'a rail wider than its content', args: [400, 300, 100, 100], expected: 0 },
])('centeredThumbnailScrollLeft $name', ({ args, expected }) => {
  expect(centeredThumbnailScrollLeft(...args)).toBe(expected);
});

test.for<{ name: string; args: [number, number, number, number, number]; expected: number }>([
  {
    name: 'a button fully inside keeps the scroll',
    args: [600, 1500, 200, 400, 120],
    expected: 200,
  },
  { name: 'inside within the 1 px tolerance', args: [600, 1500, 200, 205, 120], expected: 200 },
  { name: 'under the inset on the left is centred', args: [600, 1500, 200, 203, 120], expected: 0 },
  { name: 'cut on the right is centred', args: [600, 1500, 0, 560, 120], expected: 320 },
  {
    name: 'an out-of-range scroll is clamped first',
    args: [600, 1500, 5000, 1000, 120],
    expected: 900,
  },
  {
    name: 'a rail of width 0 keeps the clamped scroll',
    args: [0, 1500, -20, 700, 120],
    expected: 0,
  },
  { name: 'a button of width 0 keeps the scroll', args: [600, 1500, 300, 1200, 0], expected: 300 },
])('visibleCategoryScrollLeft $name', ({ args, expected }) => {
  expect(visibleCategoryScrollLeft(...args)).toBe(expected);
});
