import { describe, expect, it } from 'vitest';

import { coverCrop } from './softFill';

describe('coverCrop', () => {
  it.each([
    // picture, target aspect, zoom → the part of the picture drawn
    ['a portrait picture into 9:14 keeps its width', 900, 1600, 9 / 14, 1, [0, 100, 900, 1400]],
    [
      'a landscape picture into 9:14 keeps its height',
      1920,
      1080,
      9 / 14,
      1,
      [612.857, 0, 694.286, 1080],
    ],
    ['a picture of the same shape is drawn whole', 180, 280, 9 / 14, 1, [0, 0, 180, 280]],
    ['zoom takes the middle', 180, 280, 9 / 14, 2, [45, 70, 90, 140]],
  ])('%s', (_, width, height, aspect, zoom, [x, y, w, h]) => {
    const crop = coverCrop(width, height, aspect, zoom);
    expect(crop).not.toBeNull();
    expect(crop!.x).toBeCloseTo(x, 2);
    expect(crop!.y).toBeCloseTo(y, 2);
    expect(crop!.width).toBeCloseTo(w, 2);
    expect(crop!.height).toBeCloseTo(h, 2);
    expect(crop!.width / crop!.height).toBeCloseTo(aspect, 6);
  });

  it.each([
    ['a picture not yet decoded', 0, 0, 9 / 14, 1],
    ['a target without height', 900, 1600, Infinity, 1],
    ['a zoom that would draw past the picture', 900, 1600, 9 / 14, 0.5],
  ])('refuses %s', (_, width, height, aspect, zoom) => {
    expect(coverCrop(width, height, aspect, zoom)).toBeNull();
  });
});
