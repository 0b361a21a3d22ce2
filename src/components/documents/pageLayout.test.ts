import { describe, expect, it } from 'vitest';

import {
  displayCount,
  displayIndex,
  pageLayout,
  pageOfDisplayIndex,
  pictureWindow,
  protectedWindow,
  readerView,
  thumbnailPicture,
} from './pageLayout';

/** The printed-spread manual as published: 58 spreads, and a page count the spreads cannot hold. */
const manual = pageLayout({
  pageArrangement: 'cover_spreads',
  spreadCount: 58,
  singlePageCount: 116,
});
const pages24 = pageLayout({
  pageArrangement: 'single_pages',
  spreadCount: 24,
  singlePageCount: 24,
});
const pages23 = pageLayout({
  pageArrangement: 'single_pages',
  spreadCount: 23,
  singlePageCount: 23,
});

describe('printed spreads', () => {
  it('holds two pages fewer than twice its spreads, whatever the manifest claims', () => {
    expect(manual.pageCount).toBe(114);
    expect(pageLayout({ spreadCount: 58, singlePageCount: 100 }).pageCount).toBe(100);
    expect(pageLayout({ spreadCount: 1, singlePageCount: 5 }).pageCount).toBe(2);
  });

  it.each([
    [0, 0, 'right'],
    [1, 1, 'left'],
    [2, 1, 'right'],
    [111, 56, 'left'],
    [112, 56, 'right'],
    [113, 57, 'left'],
    // Beyond what the spreads hold: the last page, never the empty right half of spread 57.
    [114, 57, 'left'],
    [115, 57, 'left'],
  ])('in single mode shows page %i as the %s half of spread %i', (page, picture, half) => {
    const view = readerView(manual, 'single', page);
    expect(view).toEqual({
      kind: 'pages',
      pages: [{ page: Math.min(page, 113), picture, half }],
    });
  });

  it('draws every half exactly once across its pages', () => {
    const halves = new Set<string>();
    for (let page = 0; page < manual.pageCount; page += 1) {
      const view = readerView(manual, 'single', page);
      if (view.kind !== 'pages') throw new Error('expected a page');
      const [shown] = view.pages;
      halves.add(`${shown.picture}:${shown.half}`);
    }
    expect(halves.size).toBe(manual.pageCount);
    expect(halves.has('0:left')).toBe(false);
    expect(halves.has('57:right')).toBe(false);
  });

  it('has one unit per spread in spread mode, and unit 3 opens at page 5', () => {
    expect(displayCount(manual, 'spread')).toBe(58);
    expect(pageOfDisplayIndex(manual, 'spread', 3)).toBe(5);
    expect(pageOfDisplayIndex(manual, 'spread', 0)).toBe(0);
    expect(pageOfDisplayIndex(manual, 'spread', 57)).toBe(113);
    expect(readerView(manual, 'spread', 5)).toEqual({ kind: 'spread', picture: 3 });
    expect(displayIndex(manual, 'spread', 6)).toBe(3);
  });

  it('has one unit per page in single mode and no unit beyond the last page', () => {
    expect(displayCount(manual, 'single')).toBe(114);
    expect(pageOfDisplayIndex(manual, 'single', 500)).toBe(113);
    expect(pageOfDisplayIndex(manual, 'single', -3)).toBe(0);
    expect(pageOfDisplayIndex(manual, 'single', 2.6)).toBe(3);
    expect(pageOfDisplayIndex(manual, 'single', Number.NaN)).toBe(0);
    expect(readerView(manual, 'single', Number.NaN)).toMatchObject({ pages: [{ page: 0 }] });
  });

  it('stops its units at the last spread that holds a page', () => {
    const short = pageLayout({ spreadCount: 10, singlePageCount: 6 });
    expect(displayCount(short, 'spread')).toBe(4);
    expect(pictureWindow(short, 3, 2)).toEqual([3, 2, 1]);
  });
});

describe('single-page bundles in spread mode', () => {
  it('pairs 24 pages into 12 units, the twelfth showing pages 23 and 24', () => {
    expect(displayCount(pages24, 'spread')).toBe(12);
    const last = pageOfDisplayIndex(pages24, 'spread', 11);
    expect(readerView(pages24, 'spread', last)).toEqual({
      kind: 'pages',
      pages: [
        { page: 22, picture: 22 },
        { page: 23, picture: 23 },
      ],
    });
  });

  it('shows page 23 of 23 alone in the last unit', () => {
    expect(displayCount(pages23, 'spread')).toBe(12);
    const last = pageOfDisplayIndex(pages23, 'spread', 11);
    expect(readerView(pages23, 'spread', last)).toEqual({
      kind: 'pages',
      pages: [{ page: 22, picture: 22 }],
    });
  });

  it('keeps the unit of an odd page', () => {
    expect(displayIndex(pages24, 'spread', 7)).toBe(3);
    expect(readerView(pages24, 'spread', 7)).toMatchObject({
      pages: [{ page: 6 }, { page: 7 }],
    });
  });

  it('has no page without a picture', () => {
    const claimsMore = pageLayout({
      pageArrangement: 'single_pages',
      spreadCount: 20,
      singlePageCount: 24,
    });
    expect(claimsMore.pageCount).toBe(20);
    expect(displayCount(claimsMore, 'spread')).toBe(10);
  });
});

describe('thumbnails', () => {
  it.each([
    ['single', manual, 0, 0],
    ['single', manual, 1, 1],
    ['single', manual, 113, 57],
    ['spread', manual, 57, 57],
    ['single', pages23, 22, 22],
    ['spread', pages24, 11, 22],
    ['spread', pages23, 11, 22],
  ] as const)('in %s mode stand for unit %#', (mode, layout, index, picture) => {
    expect(thumbnailPicture(layout, mode, index)).toBe(picture);
  });
});

describe('picture windows', () => {
  it.each([
    [0, 2, [0, 1, 2]],
    [10, 2, [10, 11, 9, 12, 8]],
    [57, 1, [57, 56]],
  ])('around picture %i with radius %i', (current, radius, window) => {
    expect(pictureWindow(manual, current, radius)).toEqual(window);
  });
});

describe('the protected window', () => {
  it.each([
    ['single pages, single mode', pages24, 'single', 5, [5, 6, 4]],
    [
      'side by side: the spread on screen and those either side',
      pages24,
      'spread',
      5,
      [4, 5, 6, 7, 2, 3],
    ],
    ['side by side at the start', pages24, 'spread', 0, [0, 1, 2, 3]],
    ['side by side at the end', pages24, 'spread', 23, [22, 23, 20, 21]],
    ['printed spreads, spread mode', manual, 'spread', 5, [3, 4, 2]],
    ['printed spreads, single mode', manual, 'single', 0, [0, 1]],
  ] as const)('%s', (_, layout, mode, page, window) => {
    expect(protectedWindow(layout, mode, page)).toEqual(window);
  });
});
