// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ProductAsset, ProductItem, ProductsContent } from '../content/products';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { clearPageMemory, usePageState } from '../hooks/usePageState';
import { signInForTests } from '../services/testing/fakeSession';
import { VELMO_STATIC_ORIGIN } from '../services/trustedUrls';
import { ProductDetailPage } from './ProductDetailPage';

const loadProducts = vi.hoisted(() => vi.fn());
vi.mock('../content/products', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../content/products')>()),
  loadProducts,
}));

const FOLDER = `${VELMO_STATIC_ORIGIN}/velmo/product-catalog/2026-08-10-v1`;
const picture = (name: string) => `${FOLDER}/display/${name}.webp`;
const thumbnail = (name: string) => `${FOLDER}/thumbnails/${name}.webp`;

function product(id: string, fields: Partial<ProductItem> = {}): ProductItem {
  return {
    id,
    title: id.toUpperCase(),
    subtitle: '',
    category: '成品系列',
    imageUrl: picture(id),
    thumbnailUrl: thumbnail(id),
    imageResource: null,
    collection: '沙发',
    isMaterialSample: false,
    description: '',
    highlights: [],
    source: 'finished-product',
    ...fields,
  };
}

const asset = (name: string, fields: Partial<ProductAsset> = {}): ProductAsset => ({
  role: 'gallery',
  label: name,
  sortOrder: 0,
  imageUrl: picture(name),
  thumbnailUrl: thumbnail(name),
  ...fields,
});

const catalog: ProductsContent = {
  categories: [],
  materialCollections: [],
  products: [
    product('sz-1'),
    product('50%off', {
      assets: [asset('hero', { role: 'hero' }), asset('scene'), asset('', { role: 'swatch' })],
    }),
    product('sz-3'),
    product('bed', { collection: '软床' }),
    product('bare', {
      category: '软装系列',
      imageUrl: 'https://evil.test/a.webp',
      thumbnailUrl: null,
    }),
  ],
};

beforeEach(() => {
  signInForTests();
  resetAsyncDataSnapshots();
  clearPageMemory();
  loadProducts.mockResolvedValue(catalog);
  vi.stubGlobal(
    'Image',
    class {
      decode = () => Promise.resolve();
    },
  );
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}
const shownPath = () => screen.getByTestId('path').textContent;

function Remember({ entry }: { entry?: [string, number] }) {
  usePageState(entry?.[0] ?? 'unused', entry?.[1] ?? 0);
  return null;
}

async function open(path: string, remembered?: [string, number]) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Remember entry={remembered} />
      <Where />
      <Routes>
        <Route path="/products/:productId" element={<ProductDetailPage />} />
      </Routes>
    </MemoryRouter>,
  );
  await screen.findAllByText(/未找到该产品|返回产品中心/);
}

const position = () => document.querySelector('.product-info__position')?.textContent;

describe('ProductDetailPage', () => {
  it.for(['/products/%E0%A4%A', '/products/missing'])(
    'shows "未找到该产品" for %s without failing',
    async (path) => {
      await open(path);
      expect(screen.getByText('未找到该产品')).toBeTruthy();
    },
  );

  it('decodes the id exactly once', async () => {
    await open('/products/50%25off');
    expect(screen.getByRole('heading', { name: '50%OFF' })).toBeTruthy();
  });

  it('steps through siblings of one collection with the buttons and the arrow keys', async () => {
    await open('/products/sz-1');
    expect(position()).toBe('01 / 03');
    expect(screen.getByRole('button', { name: '上一个产品' })).toHaveProperty('disabled', true);
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(shownPath()).toBe('/products/50%25off');
    expect(position()).toBe('02 / 03');
    fireEvent.click(screen.getByRole('button', { name: '下一个产品' }));
    expect(position()).toBe('03 / 03');
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(shownPath()).toBe('/products/sz-3');
  });

  it('names the media rail buttons by label or position and captions swatches', async () => {
    await open('/products/50%25off');
    const rail = document.querySelector('.product-media-rail') as HTMLElement;
    const buttons = within(rail).getAllByRole('button');
    expect(buttons.map((button) => button.getAttribute('aria-label'))).toEqual([
      '查看hero',
      '查看scene',
      '查看第 3 张图片',
    ]);
    expect(buttons[2].textContent).toBe('花色');
  });

  it('shows the last picture when the remembered index is past the end', async () => {
    await open('/products/50%25off', ['product.media:50%off', 9]);
    const rail = document.querySelector('.product-media-rail') as HTMLElement;
    expect(within(rail).getAllByRole('button')[2].getAttribute('aria-pressed')).toBe('true');
  });

  it('opens the full-screen view and closes it with Escape and on a product change', async () => {
    await open('/products/sz-1');
    fireEvent.click(screen.getByRole('button', { name: '全屏查看' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.doubleClick(document.querySelector('.product-stage__frame')!);
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '下一个产品' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows neither picture nor rail for a product without trusted pictures', async () => {
    await open('/products/bare');
    expect(document.querySelector('.product-stage__image')).toBeNull();
    expect(document.querySelector('.product-media-rail')).toBeNull();
    fireEvent.doubleClick(document.querySelector('.product-stage__frame')!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
