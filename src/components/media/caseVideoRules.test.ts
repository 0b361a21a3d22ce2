import { describe, expect, it } from 'vitest';

import type { CaseVideoCatalog, CaseVideoItem } from '../../services/remoteCatalog';
import { CASES, caseVideo } from './caseVideoFixtures';
import {
  appendMarginPx,
  caseCaption,
  caseSourceStatus,
  caseVideoAspectRatio,
  caseVideoTabs,
  effectiveCaseSource,
  effectiveCategory,
  estimatedBatchHeight,
  filterCaseVideos,
  FIRST_VISIBLE_COUNT,
  footerText,
  gridBatches,
  gridCardHeight,
  groupedCount,
  mergeCaseVideoCatalogs,
  nextVisibleCount,
} from './caseVideoRules';

const catalog = (
  videos: CaseVideoItem[],
  categories = [
    { id: 'kitchen', title: '厨房', sourceOrder: 0 },
    { id: 'wardrobe', title: '衣柜', sourceOrder: 1 },
  ],
): CaseVideoCatalog => ({ schemaVersion: 2, categories, videos });

describe('mergeCaseVideoCatalogs', () => {
  it('lists remote videos first and skips carried ones already seen by id or by address', () => {
    const remote = catalog([caseVideo('r1'), caseVideo('r2', { videoUrl: `${CASES}shared.mp4` })]);
    const fallback = catalog([
      caseVideo('f1'),
      caseVideo('f2', { videoUrl: `${CASES}shared.mp4` }),
      caseVideo('r1', { title: '旧的同名' }),
    ]);
    const merged = mergeCaseVideoCatalogs(remote, fallback);
    expect(merged.videos.map((video) => video.id)).toEqual(['r1', 'r2', 'f1']);
    expect(merged.videos[0].title).toBe('案例 r1');
  });

  it('takes categories by id with the remote title, ordered by sourceOrder', () => {
    const remote = catalog(
      [],
      [
        { id: 'wardrobe', title: '衣柜收纳', sourceOrder: 0 },
        { id: 'kitchen', title: '厨房', sourceOrder: 5 },
      ],
    );
    const fallback = catalog(
      [],
      [
        { id: 'kitchen', title: '旧厨房', sourceOrder: 0 },
        { id: 'study', title: '书房', sourceOrder: 2 },
      ],
    );
    expect(
      mergeCaseVideoCatalogs(remote, fallback).categories.map((category) => category.title),
    ).toEqual(['衣柜收纳', '书房', '厨房']);
  });

  it('uses the carried catalog alone without a remote one', () => {
    const fallback = catalog([caseVideo('f1')]);
    expect(mergeCaseVideoCatalogs(null, fallback)).toBe(fallback);
  });
});

describe('filters and tabs', () => {
  const videos = [
    caseVideo('a', { title: 'Shanghai 滨江 客厅', categoryId: 'kitchen' }),
    caseVideo('b', { title: '卧室', subtitle: '新中式 · SHANGHAI', categoryId: 'wardrobe' }),
    caseVideo('c', { title: '书房', categoryId: 'wardrobe' }),
  ];

  it.each([
    ['all', '', ['a', 'b', 'c']],
    ['wardrobe', '', ['b', 'c']],
    ['all', '  shanghai ', ['a', 'b']],
    ['wardrobe', 'shanghai', ['b']],
    ['kitchen', '书房', []],
  ])('category %s and query %j give %j', (category, query, ids) => {
    expect(filterCaseVideos(videos, category, query).map((video) => video.id)).toEqual(ids);
  });

  it('has a tab per category holding videos, after "全部" with the total', () => {
    const tabs = caseVideoTabs(
      catalog(videos, [
        { id: 'kitchen', title: '厨房', sourceOrder: 0 },
        { id: 'empty', title: '新品待上架', sourceOrder: 1 },
        { id: 'wardrobe', title: '衣柜', sourceOrder: 2 },
      ]),
    );
    expect(tabs).toEqual([
      { id: 'all', title: '全部', count: 3 },
      { id: 'kitchen', title: '厨房', count: 1 },
      { id: 'wardrobe', title: '衣柜', count: 2 },
    ]);
    expect(effectiveCategory(tabs, 'wardrobe')).toBe('wardrobe');
    expect(effectiveCategory(tabs, 'empty')).toBe('all');
  });
});

describe('the footer', () => {
  it('counts 42, then 78, then all of 100', () => {
    const texts: string[] = [];
    let shown = FIRST_VISIBLE_COUNT;
    texts.push(footerText(shown, 100));
    shown = nextVisibleCount(shown, 100);
    texts.push(footerText(shown, 100));
    shown = nextVisibleCount(shown, 100);
    texts.push(footerText(shown, 100));
    expect(texts).toEqual([
      '已显示 42 / 100 条案例',
      '已显示 78 / 100 条案例',
      '已显示全部 100 条案例',
    ]);
  });
});

describe('the header status', () => {
  it.each([
    ['network', false, '云端目录已同步'],
    ['stale-cache', false, '案例目录已就绪'],
    ['cache', false, '案例目录已就绪'],
    ['fallback', false, '案例目录已就绪'],
    ['network', true, '云端繁忙 · 使用本地目录'],
  ] as const)('source %s (stale %s) reads %s', (source, stale, text) => {
    expect(caseSourceStatus(effectiveCaseSource(source, stale))).toBe(text);
  });

  it('reads "案例影像" before data and groups counts the zh-CN way', () => {
    expect(caseSourceStatus(null)).toBe('案例影像');
    expect(groupedCount(10000)).toBe('10,000');
  });
});

describe('cards', () => {
  it.each([
    [{ aspectRatio: 1.5, pixelWidth: 360, pixelHeight: 640 }, 1.5],
    [{ aspectRatio: 0, pixelWidth: 640, pixelHeight: 360 }, 640 / 360],
    [{ pixelWidth: 640 }, 9 / 16],
    [{}, 9 / 16],
  ])('%j has the ratio %d', (fields, ratio) => {
    expect(caseVideoAspectRatio(caseVideo('x', fields))).toBeCloseTo(ratio);
  });

  it('captions with the subtitle, else the category title, else "案例实景"', () => {
    const titles = new Map([['kitchen', '厨房']]);
    expect(caseCaption(caseVideo('x', { subtitle: '现代' }), titles)).toBe('现代');
    expect(caseCaption(caseVideo('x', { subtitle: '  ' }), titles)).toBe('厨房');
    expect(caseCaption(caseVideo('x', { categoryId: 'gone' }), titles)).toBe('案例实景');
  });
});

describe('the grid arithmetic', () => {
  it('cuts into batches of 60 with a short last one', () => {
    expect(gridBatches(130)).toEqual([
      { index: 0, start: 0, end: 60 },
      { index: 1, start: 60, end: 120 },
      { index: 2, start: 120, end: 130 },
    ]);
    expect(gridBatches(0)).toEqual([]);
  });

  it('estimates a batch from the card height and gaps', () => {
    const layout = { columns: 4, width: 1000, columnGap: 20, rowGap: 30, captionHeight: 50 };
    // (1000 - 60) / 4 = 235 wide, 235 * 14 / 9 + 50 tall.
    expect(gridCardHeight(layout)).toBeCloseTo((235 * 14) / 9 + 50);
    expect(estimatedBatchHeight(60, layout)).toBeCloseTo(15 * gridCardHeight(layout) + 14 * 30);
    expect(estimatedBatchHeight(5, layout)).toBeCloseTo(2 * gridCardHeight(layout) + 30);
  });

  it('looks ahead 300 px or three quarters of the view for appends', () => {
    expect(appendMarginPx(200)).toBe(300);
    expect(appendMarginPx(901)).toBe(676);
  });
});
