import { describe, expect, it } from 'vitest';

import { createWheelGate, reelKeyAction, steppedIndex } from './reelNavigation';

describe('steppedIndex', () => {
  it.each([
    [4, 1, 10, 5],
    [9, 1, 10, 0],
    [0, -1, 10, 9],
    [0, 1, 1, 0],
    [0, -1, 0, 0],
  ])('from %d by %d of %d lands on %d', (index, delta, count, expected) => {
    expect(steppedIndex(index, delta, count)).toBe(expected);
  });
});

describe('the wheel gate', () => {
  it.each([
    [10, 0],
    [-10, 0],
    [17.9, 0],
    [18, 1],
    [-18, -1],
    [-120, -1],
  ])('a first delta of %d steps %d', (delta, step) => {
    expect(createWheelGate()(delta, 1_000)).toBe(step);
  });

  it('steps once for two strong movements within 620 ms, again after the rest', () => {
    const gate = createWheelGate();
    expect(gate(80, 1_000)).toBe(1);
    expect(gate(80, 1_400)).toBe(0);
    expect(gate(-80, 1_619)).toBe(0);
    expect(gate(-80, 1_620)).toBe(-1);
  });

  it('does not start a rest for ignored small movements', () => {
    const gate = createWheelGate();
    expect(gate(5, 1_000)).toBe(0);
    expect(gate(40, 1_001)).toBe(1);
  });
});

describe('reelKeyAction', () => {
  it.each([
    ['Escape', 'close'],
    ['ArrowDown', 'next'],
    ['ArrowRight', 'next'],
    ['ArrowUp', 'previous'],
    ['ArrowLeft', 'previous'],
    [' ', 'toggle'],
    ['Enter', null],
  ])('%j is %s', (key, action) => {
    expect(reelKeyAction(key)).toBe(action);
  });
});
