/**
 * Page arithmetic of the page-bundle reader. The reader keeps one canonical zero-based page index;
 * everything it shows (the picture, the display unit, the half of a printed spread) derives from
 * it here.
 *
 * A printed-spread bundle ("cover_spreads") holds the cover on the right half of its first picture
 * and the back cover on the left half of its last, so n spreads carry 2n − 2 pages (a lone spread
 * carries two). Manifests that claim more pages than the pictures carry are clamped to what the
 * pictures hold: past that point the reader would draw a half twice or an empty half as a page.
 * Single-page bundles are clamped to their number of pictures for the same reason.
 */
import type { PageManifest } from '../../content/managedContent';

export type ReaderMode = 'single' | 'spread';

export interface PageLayout {
  readonly arrangement: 'single_pages' | 'cover_spreads';
  /** Pictures in the bundle. */
  readonly pictureCount: number;
  /** Pages the pictures actually hold. */
  readonly pageCount: number;
}

type ManifestCounts = Pick<PageManifest, 'pageArrangement' | 'spreadCount' | 'singlePageCount'>;

export function pageLayout(manifest: ManifestCounts): PageLayout {
  const arrangement =
    manifest.pageArrangement === 'single_pages' ? 'single_pages' : 'cover_spreads';
  const pictureCount = Math.max(1, manifest.spreadCount);
  const capacity =
    arrangement === 'single_pages' ? pictureCount : Math.max(2, 2 * pictureCount - 2);
  return {
    arrangement,
    pictureCount,
    pageCount: Math.max(1, Math.min(manifest.singlePageCount, capacity)),
  };
}

/** Rounded into low to high; a value that is not a number counts as low. */
function clamp(value: number, low: number, high: number): number {
  return Number.isNaN(value) ? low : Math.min(high, Math.max(low, Math.round(value)));
}

export function clampPage(layout: PageLayout, page: number): number {
  return clamp(page, 0, layout.pageCount - 1);
}

/** The picture that shows page p: p itself, or the spread holding it. */
export function pictureOfPage(layout: PageLayout, page: number): number {
  if (layout.arrangement === 'single_pages') return clampPage(layout, page);
  const p = clampPage(layout, page);
  return p === 0 ? 0 : Math.min(layout.pictureCount - 1, Math.floor((p + 1) / 2));
}

export function displayCount(layout: PageLayout, mode: ReaderMode): number {
  if (mode === 'single') return layout.pageCount;
  if (layout.arrangement === 'single_pages') return Math.ceil(layout.pageCount / 2);
  return pictureOfPage(layout, layout.pageCount - 1) + 1;
}

export function displayIndex(layout: PageLayout, mode: ReaderMode, page: number): number {
  const p = clampPage(layout, page);
  if (mode === 'single') return p;
  if (layout.arrangement === 'single_pages') return Math.floor(p / 2);
  return pictureOfPage(layout, p);
}

/** The page index that choosing display unit i leads to (i is rounded and clamped first). */
export function pageOfDisplayIndex(layout: PageLayout, mode: ReaderMode, index: number): number {
  const i = clamp(index, 0, displayCount(layout, mode) - 1);
  if (mode === 'single') return i;
  if (layout.arrangement === 'single_pages') return clampPage(layout, 2 * i);
  return clampPage(layout, i === 0 ? 0 : 2 * i - 1);
}

export interface ShownPage {
  /** Zero-based page index. */
  readonly page: number;
  readonly picture: number;
  /** Which half of a printed spread shows this page; absent for a whole picture. */
  readonly half?: 'left' | 'right';
}

/** What the stage draws for page p: pages side by side, one page, or a whole printed spread. */
export type ReaderView =
  | { readonly kind: 'pages'; readonly pages: readonly ShownPage[] }
  | { readonly kind: 'spread'; readonly picture: number };

export function readerView(layout: PageLayout, mode: ReaderMode, page: number): ReaderView {
  const p = clampPage(layout, page);
  if (layout.arrangement === 'cover_spreads') {
    const picture = pictureOfPage(layout, p);
    if (mode === 'spread') return { kind: 'spread', picture };
    const half = p !== 0 && p % 2 === 1 ? 'left' : 'right';
    return { kind: 'pages', pages: [{ page: p, picture, half }] };
  }
  if (mode === 'single') return { kind: 'pages', pages: [{ page: p, picture: p }] };
  const first = 2 * Math.floor(p / 2);
  const pages = [first, first + 1]
    .filter((shown) => shown < layout.pageCount)
    .map((shown) => ({ page: shown, picture: shown }));
  return { kind: 'pages', pages };
}

/** The picture whose thumbnail stands for display unit i in the strip. */
export function thumbnailPicture(layout: PageLayout, mode: ReaderMode, index: number): number {
  if (layout.arrangement === 'cover_spreads') {
    return mode === 'single'
      ? pictureOfPage(layout, index)
      : clamp(index, 0, layout.pictureCount - 1);
  }
  const picture = mode === 'single' ? index : 2 * index;
  return clamp(picture, 0, layout.pictureCount - 1);
}

/**
 * The pictures within `radius` of the current one, nearest first: the preloading window (radius 2)
 * and the window of protected pictures kept as object addresses (radius 1).
 */
export function pictureWindow(layout: PageLayout, current: number, radius: number): number[] {
  const window = [current];
  for (let distance = 1; distance <= radius; distance += 1) {
    window.push(current + distance, current - distance);
  }
  const last = pictureOfPage(layout, layout.pageCount - 1);
  return window.filter((picture) => picture >= 0 && picture <= last);
}

/**
 * The protected pictures kept as object addresses: the pictures of the display unit on screen and
 * of the units either side. In single mode and for printed spreads that is the current picture and
 * one before and after it; two pages side by side keep the spread before and after, so a turn
 * finds its pictures already fetched.
 */
export function protectedWindow(layout: PageLayout, mode: ReaderMode, page: number): number[] {
  const current = pictureOfPage(layout, page);
  if (mode === 'single' || layout.arrangement === 'cover_spreads') {
    return pictureWindow(layout, current, 1);
  }
  const unit = displayIndex(layout, mode, page);
  const pictures = [0, 1, -1].flatMap((offset) => [2 * (unit + offset), 2 * (unit + offset) + 1]);
  return pictures.filter((picture) => picture >= 0 && picture < layout.pageCount);
}
