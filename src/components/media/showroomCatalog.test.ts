import { describe, expect, it, test } from 'vitest';

import type { ShowroomPolicy } from '../../content/managedContent';
import {
  correctedShowroomSelection,
  effectiveShowroomSelection,
  normalizedTitleAliases,
  relativeItemIndex,
  resolvedShowroomTitle,
  resolveVisibleShowroomTopCategories,
  searchShowroomCategories,
  showroomTree,
  shownCategoryTitle,
} from './showroomCatalog';
import { galleryCatalog, galleryCategory, galleryItem, ROOT } from './showroomFixtures';

const ALIASES = {
  门墙柜: '门墙柜',
  风格: '风格一',
  风格2: '风格二',
  空间: '空间',
  新工艺: '工艺展示',
};

describe('titles', () => {
  const aliases = normalizedTitleAliases(ALIASES);
  test.for<{ name: string; title: string; entry?: string; expected: string }>([
    { name: 'alias of the category title', title: '新工艺', expected: '工艺展示' },
    { name: 'a blank inside the title', title: '风 格', expected: '风格一' },
    {
      name: 'a blank entry title uses the category title',
      title: '风格2',
      entry: '  ',
      expected: '风格二',
    },
    { name: 'the entry title wins', title: '新工艺', entry: '门墙柜', expected: '门墙柜' },
    { name: 'no alias: normalised only', title: ' 设计 案例 ', expected: '设计案例' },
  ])('$name', ({ title, entry, expected }) => {
    expect(resolvedShowroomTitle({ title }, entry, aliases)).toBe(expected);
  });

  it('normalises alias keys', () => {
    expect(normalizedTitleAliases({ ' 风 格 ': '风格一' }).get('风格')).toBe('风格一');
  });
});

describe('top categories', () => {
  const catalog = galleryCatalog(
    [
      galleryCategory('a', ROOT, { title: '风 格' }),
      galleryCategory('b', ROOT, { title: '空间' }),
      galleryCategory('c', ROOT, { title: '新工艺' }),
      galleryCategory('deep', 'a'),
    ],
    [],
  );
  const policy = (entries: ShowroomPolicy['visibleTopCategories']): ShowroomPolicy => ({
    visibleTopCategories: entries,
    titleAliases: ALIASES,
  });
  const shown = (entries: ShowroomPolicy['visibleTopCategories']) =>
    resolveVisibleShowroomTopCategories(catalog, policy(entries)).map((top) => [
      top.category.id,
      top.displayTitle,
    ]);

  it('orders by sourceOrder, keeps policy order on ties and skips non-root children', () => {
    expect(
      shown([
        { id: 'c', title: '', sourceOrder: 2 },
        { id: 'deep', title: '深层', sourceOrder: 0 },
        { id: 'b', title: '', sourceOrder: 1 },
        { id: 'a', title: '', sourceOrder: 1 },
        { id: 'missing', title: '缺失', sourceOrder: 0 },
      ]),
    ).toEqual([
      ['b', '空间'],
      ['a', '风格一'],
      ['c', '工艺展示'],
    ]);
  });

  it('shows none when no entry names a root child', () => {
    expect(shown([{ id: 'deep', title: '', sourceOrder: 0 }])).toEqual([]);
  });
});

describe('tree and selection', () => {
  // top1 > mid > leaf; top2 with one picture; an empty top3.
  const catalog = galleryCatalog(
    [
      galleryCategory('top2', ROOT, { sortOrder: 2 }),
      galleryCategory('top1', ROOT, { sortOrder: 1 }),
      galleryCategory('top3', ROOT, { sortOrder: 3 }),
      galleryCategory('mid', 'top1', { depth: 1, sortOrder: 1 }),
      galleryCategory('mid0', 'top1', { depth: 1, sortOrder: 0, sourceOrder: 5 }),
      galleryCategory('leaf', 'mid', { depth: 2, title: '木门 样板' }),
    ],
    [
      galleryItem('i3', 'leaf', { sortOrder: 2 }),
      galleryItem('i1', 'top1', { sortOrder: 1 }),
      galleryItem('i2', 'mid', { sortOrder: 1, sourceOrder: 1 }),
      galleryItem('i0', 'leaf', { sortOrder: 1 }),
      galleryItem('solo', 'top2'),
    ],
  );
  const tree = showroomTree(catalog);
  const tops = resolveVisibleShowroomTopCategories(catalog, {
    visibleTopCategories: [
      { id: 'top1', title: '', sourceOrder: 0 },
      { id: 'top2', title: '', sourceOrder: 1 },
      { id: 'top3', title: '', sourceOrder: 2 },
    ],
    titleAliases: {},
  });
  const ids = (list: readonly { id: string }[]) => list.map((entry) => entry.id);

  it('is built once per catalog', () => {
    expect(showroomTree(catalog)).toBe(tree);
  });

  it('orders children by sortOrder, then sourceOrder, then position', () => {
    expect(ids(tree.children(ROOT))).toEqual(['top1', 'top2', 'top3']);
    expect(ids(tree.children('top1'))).toEqual(['mid0', 'mid']);
  });

  it('gives the items of a branch in stable order', () => {
    expect(ids(tree.items('top1'))).toEqual(['i1', 'i0', 'i2', 'i3']);
    expect(ids(tree.items('mid'))).toEqual(['i0', 'i2', 'i3']);
    expect(tree.items('top3')).toEqual([]);
  });

  test.for<{
    name: string;
    stored: { top: string; category: string; item: string | null };
    expected: object;
  }>([
    {
      name: 'a stored item of the branch',
      stored: { top: 'top1', category: 'mid', item: 'i2' },
      expected: { categoryId: 'mid', activeItem: 'i2', activeIndex: 1 },
    },
    {
      name: 'an item of another branch shows the first item',
      stored: { top: 'top1', category: 'mid', item: 'solo' },
      expected: { categoryId: 'mid', activeItem: 'i0', activeIndex: 0 },
    },
    {
      name: 'a category outside the top shows the top',
      stored: { top: 'top2', category: 'leaf', item: 'i3' },
      expected: { categoryId: 'top2', activeItem: 'solo', activeIndex: 0 },
    },
    {
      name: 'an unknown top shows the first visible one',
      stored: { top: 'gone', category: 'gone', item: null },
      expected: { categoryId: 'top1', activeItem: 'i1', activeIndex: 0 },
    },
    {
      name: 'an empty category shows nothing',
      stored: { top: 'top3', category: 'top3', item: null },
      expected: { categoryId: 'top3', activeItem: null, activeIndex: 0 },
    },
  ])('effective selection: $name', ({ stored, expected }) => {
    const effective = effectiveShowroomSelection(tree, tops, stored);
    expect({
      categoryId: effective.categoryId,
      activeItem: effective.activeItem?.id ?? null,
      activeIndex: effective.activeIndex,
    }).toEqual(expected);
  });

  it('never shows an item that a new catalog revision moved to another branch', () => {
    const stored = { top: 'top1', category: 'mid', item: 'i2' };
    const revised = galleryCatalog(
      catalog.categories.slice(1),
      catalog.items.map((item) => (item.id === 'i2' ? { ...item, categoryId: 'top2' } : item)),
    );
    const revisedTops = resolveVisibleShowroomTopCategories(revised, {
      visibleTopCategories: [{ id: 'top1', title: '', sourceOrder: 0 }],
      titleAliases: {},
    });
    const effective = effectiveShowroomSelection(showroomTree(revised), revisedTops, stored);
    expect(ids(effective.items)).toEqual(['i0', 'i3']);
    expect(effective.activeItem?.id).toBe('i0');
  });

  test.for<{
    name: string;
    stored: { top: string; category: string; item: string | null };
    visible: boolean;
    expected: object | null;
  }>([
    {
      name: 'consistent choices stay',
      stored: { top: 'top1', category: 'leaf', item: 'i0' },
      visible: true,
      expected: null,
    },
    {
      name: 'a hidden top moves to the first visible one',
      stored: { top: 'gone', category: 'leaf', item: 'i0' },
      visible: true,
      expected: { top: 'top1', category: 'top1', item: null },
    },
    {
      name: 'a category outside the top becomes the top',
      stored: { top: 'top2', category: 'leaf', item: 'i0' },
      visible: true,
      expected: { top: 'top2', category: 'top2', item: null },
    },
    {
      name: 'no visible top clears everything',
      stored: { top: 'top1', category: 'leaf', item: 'i0' },
      visible: false,
      expected: { top: '', category: '', item: null },
    },
  ])('correction: $name', ({ stored, visible, expected }) => {
    expect(correctedShowroomSelection(tree, visible ? tops : [], stored)).toEqual(expected);
  });

  it('searches the top branch by shown title, without blanks, shallow first', () => {
    const titleOf = (category: Parameters<typeof shownCategoryTitle>[0]) =>
      shownCategoryTitle(category, tops, new Map());
    expect(ids(searchShowroomCategories(tree, 'top1', ' 木门样板 ', titleOf))).toEqual(['leaf']);
    expect(ids(searchShowroomCategories(tree, 'top1', 'MID', titleOf))).toEqual(['mid0', 'mid']);
    expect(searchShowroomCategories(tree, 'top2', '木门', titleOf)).toEqual([]);
    expect(searchShowroomCategories(tree, 'top1', '   ', titleOf)).toEqual([]);
  });

  it('walks the lineage up to the top', () => {
    expect(ids(tree.lineage('leaf', 'top1'))).toEqual(['top1', 'mid', 'leaf']);
    expect(ids(tree.lineage('leaf', 'elsewhere'))).toEqual([ROOT, 'top1', 'mid', 'leaf']);
  });
});

describe('a cycle that slipped past the catalog checks', () => {
  const catalog = galleryCatalog(
    [
      galleryCategory('top', ROOT),
      galleryCategory('a', 'b'),
      galleryCategory('b', 'a'),
      galleryCategory('c', 'top'),
    ],
    [galleryItem('x', 'a'), galleryItem('y', 'c')],
  );
  const tree = showroomTree(catalog);

  it('ends every walk down and up', () => {
    expect([...tree.descendants('a')].sort()).toEqual(['a', 'b']);
    expect(tree.items('b').map((item) => item.id)).toEqual(['x']);
    expect(tree.lineage('a', 'top').map((category) => category.id)).toEqual(['b', 'a']);
  });
});

test.for<{ count: number; index: number; offset: 1 | -1; expected: number }>([
  { count: 5, index: 4, offset: 1, expected: 0 },
  { count: 5, index: 0, offset: -1, expected: 4 },
  { count: 5, index: 2, offset: 1, expected: 3 },
  { count: 1, index: 0, offset: 1, expected: 0 },
  { count: 0, index: 0, offset: -1, expected: 0 },
])(
  'stepping $offset from $index of $count gives $expected',
  ({ count, index, offset, expected }) => {
    expect(relativeItemIndex(count, index, offset)).toBe(expected);
  },
);
