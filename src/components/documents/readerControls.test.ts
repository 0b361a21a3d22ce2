import { describe, expect, it } from 'vitest';

import {
  doubleClickZoom,
  dragPan,
  readerKeyAction,
  wheelZoom,
  zoomBy,
  zoomPercent,
} from './readerControls';

describe('zoom', () => {
  it.each([
    ['a button step in', 1, 0.25, 1.25],
    ['a button step out', 2, -0.25, 1.75],
    ['beyond 4', 3.9, 0.25, 4],
    ['at 4', 4, 0.25, 4],
    ['below 1', 1.1, -0.25, 1],
    ['at 1', 1, -0.25, 1],
  ])('stops at the limits: %s', (_, zoom, delta, result) => {
    expect(zoomBy(zoom, delta)).toBe(result);
  });

  it('reaches exactly 2 after five wheel steps towards the reader and back to 1', () => {
    let zoom = 1;
    for (let step = 0; step < 5; step += 1) zoom = wheelZoom(zoom, -120);
    expect(zoom).toBe(2);
    expect(zoomPercent(zoom)).toBe('200%');
    for (let step = 0; step < 10; step += 1) zoom = wheelZoom(zoom, 53);
    expect(zoom).toBe(1);
  });

  it('switches between 1 and 2.2 on a double click', () => {
    expect(doubleClickZoom(1)).toBe(2.2);
    expect(doubleClickZoom(2.2)).toBe(1);
    expect(doubleClickZoom(1.25)).toBe(1);
  });
});

describe('pan', () => {
  const frame = { width: 800, height: 600 };

  it('follows the pointer from where the drag began', () => {
    expect(dragPan({ x: 10, y: -5 }, { x: 100, y: 100 }, { x: 130, y: 80 }, 2, frame)).toEqual({
      x: 40,
      y: -25,
    });
  });

  it('stops where the zoomed page would leave its frame', () => {
    expect(dragPan({ x: 0, y: 0 }, { x: 0, y: 0 }, { x: 5_000, y: -5_000 }, 2, frame)).toEqual({
      x: 400,
      y: -300,
    });
  });

  it('does not move the page at zoom 1', () => {
    expect(dragPan({ x: 0, y: 0 }, { x: 0, y: 0 }, { x: 50, y: 50 }, 1, frame)).toEqual({
      x: 0,
      y: 0,
    });
  });
});

describe('keys', () => {
  const plain = { ctrlKey: false, metaKey: false, altKey: false };

  it.each([
    ['ArrowLeft', 'previous'],
    ['PageUp', 'previous'],
    ['ArrowRight', 'next'],
    ['PageDown', 'next'],
    ['+', 'zoom-in'],
    ['=', 'zoom-in'],
    ['-', 'zoom-out'],
    ['f', 'full-screen'],
    ['F', 'full-screen'],
    ['ArrowUp', null],
    ['Enter', null],
    ['toString', null],
  ])('%s', (key, action) => {
    expect(readerKeyAction({ key, ...plain })).toBe(action);
  });

  it('leaves keys held with a modifier to the system', () => {
    expect(readerKeyAction({ key: '+', ...plain, metaKey: true })).toBeNull();
    expect(readerKeyAction({ key: 'f', ...plain, ctrlKey: true })).toBeNull();
  });
});
