// @vitest-environment jsdom
import { describe, expect, it, test } from 'vitest';

import {
  createStageWheelStepper,
  dominantWheelDelta,
  isTextEntryTarget,
  showroomKeyAction,
} from './showroomInput';

test.for<{ key: string; typing: boolean; presenting: boolean; expected: string | null }>([
  { key: 'Escape', typing: true, presenting: true, expected: 'leave-full-screen' },
  { key: 'Escape', typing: false, presenting: false, expected: null },
  { key: 'f', typing: true, presenting: false, expected: null },
  { key: 'ArrowRight', typing: true, presenting: true, expected: null },
  { key: 'F', typing: false, presenting: true, expected: 'toggle-full-screen' },
  { key: 'ArrowLeft', typing: false, presenting: false, expected: 'previous' },
  { key: 'ArrowUp', typing: false, presenting: false, expected: 'previous' },
  { key: 'ArrowDown', typing: false, presenting: false, expected: 'next' },
  { key: 'Enter', typing: false, presenting: false, expected: null },
])('key $key (typing $typing, presenting $presenting)', ({ key, typing, presenting, expected }) => {
  expect(showroomKeyAction(key, typing, presenting)).toBe(expected);
});

it('tells text entry from other targets', () => {
  const search = document.createElement('input');
  search.type = 'search';
  const checkbox = document.createElement('input');
  checkbox.type = 'checkbox';
  const editable = document.createElement('div');
  editable.contentEditable = 'true';
  Object.defineProperty(editable, 'isContentEditable', { value: true });
  expect(
    [
      search,
      checkbox,
      document.createElement('textarea'),
      editable,
      document.createElement('button'),
      null,
    ].map(isTextEntryTarget),
  ).toEqual([true, false, true, true, false, false]);
});

test.for<{ name: string; dx: number; dy: number; expected: number }>([
  { name: 'vertical forward', dx: 0, dy: 40, expected: 40 },
  { name: 'vertical back', dx: 0, dy: -40, expected: -40 },
  { name: 'horizontal back dominates', dx: -30, dy: 5, expected: -30 },
  { name: 'equal sizes take the vertical axis', dx: -20, dy: 20, expected: 20 },
  { name: 'both small', dx: -11, dy: 11, expected: 0 },
  { name: 'a negative delta past the threshold', dx: 0, dy: -12, expected: -12 },
])('dominant wheel delta: $name', ({ dx, dy, expected }) => {
  expect(dominantWheelDelta(dx, dy, 12)).toBe(expected);
});

describe('the stage wheel', () => {
  it('steps once per gesture, in both directions', () => {
    const step = createStageWheelStepper();
    expect(step(0, -60, 1_000)).toBe(-1);
    expect(step(0, -60, 1_200)).toBe(0);
    expect(step(0, 5, 1_500)).toBe(0);
    expect(step(0, 60, 1_390)).toBe(1);
    expect(step(-80, 0, 1_800)).toBe(-1);
  });
});
