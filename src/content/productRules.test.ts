import { readFileSync } from 'node:fs';
import { describe, expect, it, test } from 'vitest';

import { VELMO_STATIC_ORIGIN } from '../services/trustedUrls';
import {
  ALL,
  consistentProductSelection,
  decodedRouteSegment,
  productCardImageUrl,
  productCollectionScope,
  productDetailMedia,
  productDetailSiblings,
  selectedCategoryName,
  summarizeProductCollections,
  visibleProducts,
} from './productRules';
import { mergeHestralProductContent, type ProductAsset, type ProductItem } from './products';

const catalog = mergeHestralProductContent(
  JSON.parse(readFileSync(new URL('../../public/content/products.json', import.meta.url), 'utf8')),
);
const { categories, products } = catalog;

const DISPLAY = `${VELMO_STATIC_ORIGIN}/velmo/product-catalog/2026-08-10-v1/display/a.webp`;
const THUMBNAIL = `${VELMO_STATIC_ORIGIN}/velmo/product-catalog/2026-08-10-v1/thumbnails/a.webp`;
const UNTRUSTED = 'https://evil.test/velmo/product-catalog/2026-08-10-v1/display/a.webp';

function product(fields: Partial<ProductItem>): ProductItem {
  return {
    id: 'p',
    title: '',
    subtitle: '',
    category: '柜体系列',
    imageUrl: null,
    thumbnailUrl: null,
    imageResource: null,
    collection: null,
    isMaterialSample: false,
    description: '',
    highlights: [],
    source: '',
    ...fields,
  };
}

function asset(fields: Partial<ProductAsset>): ProductAsset {
  return {
    role: 'gallery',
    label: '',
    sortOrder: 0,
    imageUrl: DISPLAY,
    thumbnailUrl: THUMBNAIL,
    ...fields,
  };
}

describe('collection index', () => {
  it('with "all" lists the 15 material collections while the grid shows all 445 products', () => {
    const summaries = summarizeProductCollections(productCollectionScope(products, null));
    expect(summaries).toHaveLength(15);
    expect(summaries.reduce((sum, summary) => sum + summary.itemCount, 0)).toBe(255);
    expect(visibleProducts(products, null, ALL, '')).toHaveLength(445);
  });

  it('lists the soft-furnishing collections in order of first appearance', () => {
    const name = selectedCategoryName(categories, 'soft-furnishing');
    expect(summarizeProductCollections(productCollectionScope(products, name))).toEqual([
      { title: '窗帘', itemCount: 15 },
      { title: '墙布', itemCount: 17 },
      { title: '墙纸', itemCount: 2 },
      { title: '艺术墙景', itemCount: 1 },
    ]);
  });

  it('has no summary for the empty hardware category', () => {
    const name = selectedCategoryName(categories, 'hardware');
    expect(summarizeProductCollections(productCollectionScope(products, name))).toEqual([]);
    expect(visibleProducts(products, name, ALL, '')).toEqual([]);
  });

  it('groups by trimmed collection and skips blank ones', () => {
    expect(
      summarizeProductCollections([
        product({ collection: ' 沙发 ' }),
        product({ collection: '   ' }),
        product({ collection: null }),
        product({ collection: '沙发' }),
      ]),
    ).toEqual([{ title: '沙发', itemCount: 2 }]);
  });
});

test.for<{
  name: string;
  selection: { category: string; collection: string };
  expected: { category: string; collection: string };
}>([
  {
    name: 'a remembered category the data no longer have resets both',
    selection: { category: 'retired', collection: '沙发' },
    expected: { category: ALL, collection: ALL },
  },
  {
    name: 'a collection outside the category scope resets the collection only',
    selection: { category: 'soft-furnishing', collection: '沙发' },
    expected: { category: 'soft-furnishing', collection: ALL },
  },
  {
    name: 'a finished collection is not in the "all" scope (samples only)',
    selection: { category: ALL, collection: '沙发' },
    expected: { category: ALL, collection: ALL },
  },
  {
    name: 'a collection in scope stays',
    selection: { category: 'soft-furnishing', collection: '窗帘' },
    expected: { category: 'soft-furnishing', collection: '窗帘' },
  },
  {
    name: 'a material collection under "all" stays',
    selection: { category: ALL, collection: '肤感哑光' },
    expected: { category: ALL, collection: '肤感哑光' },
  },
])('consistency: $name', ({ selection, expected }) => {
  expect(consistentProductSelection(categories, products, selection)).toEqual(expected);
});

describe('search', () => {
  const samples = [
    product({ id: 'a', title: 'PMMA 1305', subtitle: '高光', collection: '亚克力' }),
    product({ id: 'b', title: 'SH310', subtitle: '肤感哑光 · 2026 材质样板', collection: null }),
    product({
      id: 'c',
      title: 'XX-506',
      subtitle: '休闲椅',
      collection: '休闲椅',
      category: '成品系列',
    }),
  ];
  const ids = (query: string, category: string | null = null, collection = ALL) =>
    visibleProducts(samples, category, collection, query).map((item) => item.id);

  test.for<{ query: string; expected: string[] }>([
    { query: 'pmma', expected: ['a'] },
    { query: '  PmMa 1305  ', expected: ['a'] },
    { query: '亚克力', expected: ['a'] },
    { query: '哑光', expected: ['b'] },
    { query: '高光 pmma', expected: [] },
    { query: '1305 高光', expected: ['a'] },
    { query: '高光 亚克力', expected: ['a'] },
    { query: '   ', expected: ['a', 'b', 'c'] },
    { query: 'null', expected: [] },
  ])('"$query"', ({ query, expected }) => {
    expect(ids(query)).toEqual(expected);
  });

  it('combines the query with the category and the collection', () => {
    expect(ids('', '成品系列')).toEqual(['c']);
    expect(ids('', null, '亚克力')).toEqual(['a']);
    expect(ids('休闲', '柜体系列')).toEqual([]);
  });
});

describe('card picture', () => {
  test.for<{ name: string; fields: Partial<ProductItem>; expected: string | null }>([
    {
      name: 'thumbnail first',
      fields: { thumbnailUrl: THUMBNAIL, imageUrl: DISPLAY },
      expected: THUMBNAIL,
    },
    {
      name: 'untrusted thumbnail',
      fields: { thumbnailUrl: UNTRUSTED, imageUrl: DISPLAY },
      expected: DISPLAY,
    },
    {
      name: 'nothing trusted',
      fields: { thumbnailUrl: UNTRUSTED, imageUrl: null },
      expected: null,
    },
  ])('$name', ({ fields, expected }) => {
    expect(productCardImageUrl(product(fields))).toBe(expected);
  });
});

describe('detail siblings', () => {
  const list = [
    product({ id: 'a', collection: '沙发' }),
    product({ id: 'b', collection: ' 沙发' }),
    product({ id: 'c', collection: '软床' }),
    product({ id: 'd', category: '成品系列', collection: '沙发' }),
    product({ id: 'e', collection: '' }),
  ];
  const siblings = (id: string) =>
    productDetailSiblings(
      list,
      list.find((item) => item.id === id)!,
    ).map((item) => item.id);

  it('share the category and the trimmed collection', () => {
    expect(siblings('b')).toEqual(['a', 'b']);
  });

  it('of a product without collection are its whole category', () => {
    expect(siblings('e')).toEqual(['a', 'b', 'c', 'e']);
  });
});

describe('detail media', () => {
  it('sorts assets by sortOrder, keeping the order of equal ones, and trims labels', () => {
    const media = productDetailMedia(
      product({
        assets: [
          asset({ label: ' 场景 2 ', sortOrder: 3 }),
          asset({ role: 'hero', label: '主视觉', sortOrder: 0 }),
          asset({ role: 'swatch', label: '花色 1', sortOrder: 3 }),
        ],
      }),
    );
    expect(media.map((item) => [item.role, item.label])).toEqual([
      ['hero', '主视觉'],
      ['gallery', '场景 2'],
      ['swatch', '花色 1'],
    ]);
  });

  it('drops assets of another role or with an untrusted picture', () => {
    const media = productDetailMedia(
      product({
        assets: [
          asset({ role: 'poster' as ProductAsset['role'] }),
          asset({ thumbnailUrl: UNTRUSTED }),
          asset({ label: '留下' }),
        ],
      }),
    );
    expect(media.map((item) => item.label)).toEqual(['留下']);
  });

  test.for<{
    name: string;
    fields: Partial<ProductItem>;
    expected: { displayUrl: string; thumbnailUrl: string }[];
  }>([
    {
      name: 'untrusted assets fall back to the product pictures',
      fields: {
        assets: [asset({ imageUrl: UNTRUSTED })],
        imageUrl: DISPLAY,
        thumbnailUrl: THUMBNAIL,
      },
      expected: [{ displayUrl: DISPLAY, thumbnailUrl: THUMBNAIL }],
    },
    {
      name: 'a thumbnail alone serves as both',
      fields: { imageUrl: UNTRUSTED, thumbnailUrl: THUMBNAIL },
      expected: [{ displayUrl: THUMBNAIL, thumbnailUrl: THUMBNAIL }],
    },
    {
      name: 'a display picture alone serves as both',
      fields: { imageUrl: DISPLAY },
      expected: [{ displayUrl: DISPLAY, thumbnailUrl: DISPLAY }],
    },
    { name: 'nothing trusted gives no media', fields: { imageUrl: UNTRUSTED }, expected: [] },
  ])('$name', ({ fields, expected }) => {
    const media = productDetailMedia(product(fields));
    expect(media).toEqual(expected.map((item) => ({ role: 'hero', label: '产品主图', ...item })));
  });
});

test.for<{ segment: string; expected: string | null }>([
  { segment: 'finished-sz-6359', expected: 'finished-sz-6359' },
  { segment: '%E6%88%90%E5%93%81', expected: '成品' },
  { segment: 'a%252Fb', expected: 'a%2Fb' },
  { segment: '%E0%A4%A', expected: null },
])('route segment "$segment" is decoded once', ({ segment, expected }) => {
  expect(decodedRouteSegment(segment)).toBe(expected);
});
