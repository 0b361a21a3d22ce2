import { expect, it } from 'vitest';

import { currentChapterIndex, railScrollTarget } from './chapterTracking';

const middle = { scrollTop: 400, clientHeight: 800, scrollHeight: 4000 };

it.each([
  ['none reached yet: the first', [300, 900, 1500], middle, 0],
  ['a top exactly at the edge + 32 counts', [-400, 132, 900], middle, 1],
  ['one pixel below the edge + 32 does not', [-400, 133, 900], middle, 0],
  ['the last reached one', [-900, -300, 50, 700], middle, 2],
  [
    'at the end: the last, though its top is far below',
    [-900, -300, 50, 700],
    { scrollTop: 3200, clientHeight: 800, scrollHeight: 4000 },
    3,
  ],
  [
    '2 px from the end is the end',
    [-900, 50, 700],
    { scrollTop: 3198, clientHeight: 800, scrollHeight: 4000 },
    2,
  ],
  [
    '3 px from the end is not',
    [-900, 50, 700],
    { scrollTop: 3197, clientHeight: 800, scrollHeight: 4000 },
    1,
  ],
  [
    'a page that does not scroll is at its start, not its end',
    [300, 900],
    { scrollTop: 0, clientHeight: 800, scrollHeight: 800 },
    0,
  ],
  ['no chapters', [], middle, -1],
])('%s', (_, tops, position, expected) => {
  expect(currentChapterIndex(tops, 100, position)).toBe(expected);
});

it.each([
  [
    'in view: no change',
    { buttonLeft: 120, buttonRight: 200, scrollLeft: 100, railWidth: 400 },
    null,
  ],
  [
    'off to the right: 8 px to spare on the right',
    { buttonLeft: 520, buttonRight: 600, scrollLeft: 100, railWidth: 400 },
    208,
  ],
  [
    'off to the left: 8 px to spare on the left',
    { buttonLeft: 60, buttonRight: 140, scrollLeft: 100, railWidth: 400 },
    52,
  ],
  [
    'the first button: never before the start',
    { buttonLeft: 4, buttonRight: 80, scrollLeft: 100, railWidth: 400 },
    0,
  ],
])('rail: %s', (_, geometry, expected) => {
  expect(railScrollTarget(geometry)).toBe(expected);
});
