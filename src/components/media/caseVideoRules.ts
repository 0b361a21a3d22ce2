/**
 * The case video page's pure rules: merging the remote catalog with the carried one, filters and
 * tabs, the pagination footer, the header's status, the card shape and the grid's batches.
 */
import type {
  CaseVideoCatalog,
  CaseVideoCategory,
  CaseVideoItem,
} from '../../services/remoteCatalog';

export const ALL_CATEGORIES = 'all';
export const FIRST_VISIBLE_COUNT = 42;
export const APPEND_STEP = 36;
export const GRID_BATCH_SIZE = 60;

export type CaseVideoSource = 'network' | 'cache' | 'stale-cache' | 'fallback';

const bySourceOrder = (a: CaseVideoCategory, b: CaseVideoCategory) => a.sourceOrder - b.sourceOrder;

/**
 * Remote first: categories by id with the remote one winning, ordered by `sourceOrder`; videos
 * remote then carried, skipping any whose id or address was seen before.
 */
export function mergeCaseVideoCatalogs(
  remote: CaseVideoCatalog | null,
  fallback: CaseVideoCatalog,
): CaseVideoCatalog {
  if (remote === null) return fallback;
  const categories = new Map<string, CaseVideoCategory>();
  for (const category of fallback.categories) categories.set(category.id, category);
  for (const category of remote.categories) categories.set(category.id, category);
  const seenIds = new Set<string>();
  const seenUrls = new Set<string>();
  const videos: CaseVideoItem[] = [];
  for (const video of [...remote.videos, ...fallback.videos]) {
    if (seenIds.has(video.id) || seenUrls.has(video.videoUrl)) continue;
    seenIds.add(video.id);
    seenUrls.add(video.videoUrl);
    videos.push(video);
  }
  return { ...remote, categories: [...categories.values()].sort(bySourceOrder), videos };
}

/** The query as compared: trimmed and lower-cased for the zh-CN locale. */
export const foldedQuery = (query: string) => query.trim().toLocaleLowerCase('zh-CN');

export function filterCaseVideos(
  videos: readonly CaseVideoItem[],
  category: string,
  query: string,
): CaseVideoItem[] {
  const folded = foldedQuery(query);
  return videos.filter(
    (video) =>
      (category === ALL_CATEGORIES || video.categoryId === category) &&
      (folded === '' ||
        video.title.toLocaleLowerCase('zh-CN').includes(folded) ||
        (video.subtitle ?? '').toLocaleLowerCase('zh-CN').includes(folded)),
  );
}

export interface CaseVideoTab {
  readonly id: string;
  readonly title: string;
  readonly count: number;
}

/** "全部" with the total, then each category that holds a video, in catalog order. */
export function caseVideoTabs(catalog: CaseVideoCatalog): CaseVideoTab[] {
  const counts = new Map<string, number>();
  for (const video of catalog.videos) {
    counts.set(video.categoryId, (counts.get(video.categoryId) ?? 0) + 1);
  }
  return [
    { id: ALL_CATEGORIES, title: '全部', count: catalog.videos.length },
    ...catalog.categories
      .filter((category) => (counts.get(category.id) ?? 0) > 0)
      .map((category) => ({
        id: category.id,
        title: category.title,
        count: counts.get(category.id) ?? 0,
      })),
  ];
}

/** A remembered category that is no longer a tab returns to "all". */
export function effectiveCategory(tabs: readonly CaseVideoTab[], remembered: string): string {
  return tabs.some((tab) => tab.id === remembered) ? remembered : ALL_CATEGORIES;
}

export function footerText(shown: number, total: number): string {
  return shown < total ? `已显示 ${shown} / ${total} 条案例` : `已显示全部 ${total} 条案例`;
}

export const nextVisibleCount = (current: number, total: number) =>
  Math.min(current + APPEND_STEP, total);

/** The header's status text for the effective source (null before any data). */
export function caseSourceStatus(source: CaseVideoSource | null): string {
  if (source === null) return '案例影像';
  if (source === 'network') return '云端目录已同步';
  if (source === 'stale-cache') return '云端繁忙 · 使用本地目录';
  return '案例目录已就绪';
}

/** Stale page data count as "stale-cache"; otherwise a loader's "stale-cache" reads as "cache". */
export function effectiveCaseSource(source: CaseVideoSource, stale: boolean): CaseVideoSource {
  if (stale) return 'stale-cache';
  return source === 'stale-cache' ? 'cache' : source;
}

const zhNumber = new Intl.NumberFormat('zh-CN');
export const groupedCount = (count: number) => zhNumber.format(count);

/** Width over height: the stated ratio, else the pixel size, else portrait 9:16. */
export function caseVideoAspectRatio(video: CaseVideoItem): number {
  if (video.aspectRatio !== undefined && video.aspectRatio > 0) return video.aspectRatio;
  if (
    video.pixelWidth !== undefined &&
    video.pixelHeight !== undefined &&
    video.pixelWidth > 0 &&
    video.pixelHeight > 0
  ) {
    return video.pixelWidth / video.pixelHeight;
  }
  return 9 / 16;
}

export const isLandscape = (video: CaseVideoItem) => caseVideoAspectRatio(video) >= 1;

/** Subtitle, else the category's title, else "案例实景". */
export function caseCaption(video: CaseVideoItem, categoryTitles: ReadonlyMap<string, string>) {
  return video.subtitle?.trim() || categoryTitles.get(video.categoryId) || '案例实景';
}

export interface GridBatch {
  readonly index: number;
  readonly start: number;
  readonly end: number;
}

export function gridBatches(count: number, size = GRID_BATCH_SIZE): GridBatch[] {
  const batches: GridBatch[] = [];
  for (let start = 0; start < count; start += size) {
    batches.push({ index: batches.length, start, end: Math.min(start + size, count) });
  }
  return batches;
}

export interface GridLayout {
  readonly columns: number;
  readonly width: number;
  readonly columnGap: number;
  readonly rowGap: number;
  /** The caption's height plus the card's inner gap. */
  readonly captionHeight: number;
}

/** A portrait card's height: its 9:14 frame over the column width, and its caption. */
export function gridCardHeight(layout: GridLayout): number {
  const column = (layout.width - layout.columnGap * (layout.columns - 1)) / layout.columns;
  return (column * 14) / 9 + layout.captionHeight;
}

/** The estimated height of an unmeasured batch (6 columns while the layout is unknown). */
export function estimatedBatchHeight(cards: number, layout: GridLayout | null): number {
  const columns = layout?.columns ?? 6;
  const rows = Math.ceil(cards / columns);
  if (layout === null) return rows * 320 + (rows - 1) * 24;
  return rows * gridCardHeight(layout) + Math.max(0, rows - 1) * layout.rowGap;
}

/** The observer's bottom margin for automatic appends: 300 px or 75 % of the view. */
export const appendMarginPx = (containerHeight: number) =>
  Math.max(300, Math.round(containerHeight * 0.75));
