import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, test, vi } from 'vitest';

import { VELMO_STATIC_ORIGIN } from '../services/trustedUrls';
import { resetContentFilesForTests } from './content';
import {
  decodeProducts,
  loadProducts,
  mergeHestralProductContent,
  type ProductItem,
  type ProductsContent,
} from './products';
import { velmoHestralProductContent } from './velmoHestralProductCatalog.generated';

const loadContentModule = vi.hoisted(() => vi.fn());
vi.mock('../services/contentModules', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services/contentModules')>()),
  loadContentModule,
}));

afterEach(() => resetContentFilesForTests());

const carriedText = readFileSync(
  new URL('../../public/content/products.json', import.meta.url),
  'utf8',
);
const carried = () => JSON.parse(carriedText) as ProductsContent & Record<string, unknown>;

const PICTURE = `${VELMO_STATIC_ORIGIN}/velmo/material-textures/2026-07-24-v1/display/sh307.webp`;
const THUMBNAIL = `${VELMO_STATIC_ORIGIN}/velmo/material-textures/2026-07-24-v1/thumbnails/sh307.webp`;

function payload(product: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) {
  return {
    categories: [{ id: 'cabinet', title: '柜体系列', category: '柜体系列' }],
    products: [{ id: 'p1', title: 'SH307', category: '柜体系列', ...product }],
    ...extra,
  };
}

describe('decodeProducts', () => {
  it('fills defaults and drops members the format does not name', () => {
    const decoded = decodeProducts(payload({ imageUrl: PICTURE, extra: 1 }));
    expect(decoded.products[0]).toEqual({
      id: 'p1',
      title: 'SH307',
      subtitle: '',
      category: '柜体系列',
      imageUrl: PICTURE,
      thumbnailUrl: null,
      imageResource: null,
      collection: null,
      isMaterialSample: false,
      description: '',
      highlights: [],
      source: '',
    });
    expect(decoded.categories[0]).toMatchObject({ itemCount: 0, icon: '', shortTitle: '' });
    expect(decoded.materialCollections).toEqual([]);
  });

  it('accepts the carried file as the content service would deliver it', () => {
    const decoded = decodeProducts(carried());
    expect(decoded.products).toHaveLength(408);
    expect(decoded.categories.map((category) => category.id)).toEqual([
      'wood-door',
      'cabinet',
      'door-panel',
      'wall-panel',
      'soft-furnishing',
      'finished-products',
      'hardware',
    ]);
  });

  it('turns an empty picture address into null', () => {
    expect(decodeProducts(payload({ imageUrl: '', thumbnailUrl: null })).products[0]).toMatchObject(
      { imageUrl: null, thumbnailUrl: null },
    );
  });

  test.for<{ name: string; value: unknown; message: string | RegExp }>([
    {
      name: 'an untrusted display picture',
      value: payload({ imageUrl: 'https://evil.test/velmo/a.jpg' }),
      message: '产品媒体地址不在可信范围内',
    },
    {
      name: 'an asset picture with a query string',
      value: payload({
        assets: [
          { role: 'hero', imageUrl: `${PICTURE}?x-oss-process=image`, thumbnailUrl: THUMBNAIL },
        ],
      }),
      message: '产品媒体地址不在可信范围内',
    },
    {
      name: 'an asset without its thumbnail',
      value: payload({ assets: [{ role: 'hero', imageUrl: PICTURE, thumbnailUrl: '' }] }),
      message: '产品媒体地址不在可信范围内',
    },
    {
      name: 'an asset of an unknown role',
      value: payload({ assets: [{ role: 'poster', imageUrl: PICTURE, thumbnailUrl: THUMBNAIL }] }),
      message: /assets/,
    },
    {
      name: 'two products with one id',
      value: { ...payload(), products: [{ id: 'p1' }, { id: 'p1' }] },
      message: '内容ID重复',
    },
    {
      name: 'two categories with one id',
      value: { ...payload(), categories: [{ id: 'a' }, { id: 'a' }] },
      message: '内容ID重复',
    },
    {
      name: 'two material collections with one id',
      value: payload({}, { materialCollections: [{ id: 'm' }, { id: 'm' }] }),
      message: '内容ID重复',
    },
    { name: 'an empty product id', value: payload({ id: '' }), message: /products/ },
    {
      name: 'an id longer than 128 characters',
      value: payload({ id: 'x'.repeat(129) }),
      message: /products/,
    },
    {
      name: 'a negative count',
      value: { ...payload(), categories: [{ id: 'a', itemCount: -1 }] },
      message: /itemCount/,
    },
    {
      name: 'more than 500 highlights',
      value: payload({ highlights: Array.from({ length: 501 }, () => 'x') }),
      message: /highlights/,
    },
    {
      name: 'a text over 20,000 characters',
      value: payload({ description: 'x'.repeat(20_001) }),
      message: /description/,
    },
    { name: 'no product list', value: { categories: [] }, message: /products/ },
  ])('refuses the whole payload with $name', ({ value, message }) => {
    expect(() => decodeProducts(value)).toThrow(message);
  });
});

describe('mergeHestralProductContent', () => {
  const merged = () => mergeHestralProductContent(carried());
  const counts = (content: ProductsContent) =>
    Object.fromEntries(content.categories.map((category) => [category.id, category.itemCount]));

  it('appends the line to the carried catalog and counts every category again', () => {
    const content = merged();
    expect(content.products).toHaveLength(445);
    expect(counts(content)).toEqual({
      'wood-door': 25,
      cabinet: 116,
      'door-panel': 182,
      'wall-panel': 28,
      'soft-furnishing': 35,
      'finished-products': 59,
      hardware: 0,
    });
    expect(content.materialCollections).toHaveLength(15);
  });

  it('takes the line texts of a category but keeps the base icon', () => {
    const softFurnishing = merged().categories.find(
      (category) => category.id === 'soft-furnishing',
    );
    expect(softFurnishing).toMatchObject({
      subtitle: '织物、墙饰与空间软装',
      description: '以窗帘、墙布、墙纸与软质艺术墙景完善空间层次。',
      icon: 'SOFT_FURNISHING',
    });
  });

  it('appends categories the base lacks, after the base ones', () => {
    const base = carried();
    const content = mergeHestralProductContent({
      ...base,
      categories: base.categories.filter((category) => category.id !== 'soft-furnishing'),
    });
    expect(content.categories.at(-1)).toMatchObject({
      id: 'soft-furnishing',
      icon: 'soft-furnishing',
      itemCount: 35,
    });
  });

  it('keeps the base record of an id the line also has', () => {
    const base = carried();
    const line = velmoHestralProductContent.products[0];
    const own: ProductItem = { ...base.products[0], id: line.id, title: '门店自有记录' };
    const content = mergeHestralProductContent({ ...base, products: [...base.products, own] });
    const matches = content.products.filter((product) => product.id === line.id);
    expect(matches).toEqual([own]);
    expect(content.products).toHaveLength(445);
  });

  it('reduces appended assets to the five fields of the product format', () => {
    const appended = merged().products.find((product) => product.id.startsWith('hestral-'));
    expect(Object.keys(appended!.assets![0]).sort()).toEqual([
      'imageUrl',
      'label',
      'role',
      'sortOrder',
      'thumbnailUrl',
    ]);
  });

  it('refuses a line catalog published anywhere but its trusted address', () => {
    expect(() =>
      mergeHestralProductContent(
        carried(),
        velmoHestralProductContent,
        `${VELMO_STATIC_ORIGIN}/velmo/product-catalog/2026-08-14-hestral-v2/catalog.json`,
      ),
    ).toThrow('赫斯卓产品目录地址不在可信范围内');
  });
});

describe('loadProducts', () => {
  it('reads the module with the product decoder and merges only the carried fallback', async () => {
    vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response(carriedText));
    loadContentModule.mockImplementation(async (_key, _decoder, options) => ({
      data: await options.fallback(),
      source: 'fallback',
    }));
    const content = await loadProducts({ forceRefresh: true });
    expect(content.products).toHaveLength(445);
    expect(loadContentModule).toHaveBeenCalledWith(
      'products',
      decodeProducts,
      expect.objectContaining({ progressive: true, forceRefresh: true }),
    );
  });

  it('uses a delivered module as it is, without the line', async () => {
    const delivered = decodeProducts(payload());
    loadContentModule.mockResolvedValue({ data: delivered, source: 'network', revision: 'r1' });
    expect(await loadProducts()).toBe(delivered);
  });

  it('reports an unreadable carried file with its status', async () => {
    vi.spyOn(globalThis, 'fetch').mockImplementation(
      async () => new Response('gone', { status: 404 }),
    );
    loadContentModule.mockImplementation(async (_key, _decoder, options) => ({
      data: await options.fallback(),
      source: 'fallback',
    }));
    await expect(loadProducts()).rejects.toThrow('内容载入失败（404）');
  });
});
