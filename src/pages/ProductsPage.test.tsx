// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { mergeHestralProductContent, type ProductsContent } from '../content/products';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { clearPageMemory, usePageState } from '../hooks/usePageState';
import { signInForTests } from '../services/testing/fakeSession';
import { GRID_STEP, ProductsPage } from './ProductsPage';

const catalog: ProductsContent = mergeHestralProductContent(
  JSON.parse(readFileSync('public/content/products.json', 'utf8')),
);
const loadProducts = vi.hoisted(() => vi.fn());
vi.mock('../content/products', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../content/products')>()),
  loadProducts,
}));

vi.stubGlobal(
  'ResizeObserver',
  class {
    observe() {}
    disconnect() {}
  },
);

beforeEach(() => {
  signInForTests();
  resetAsyncDataSnapshots();
  clearPageMemory();
  loadProducts.mockResolvedValue(catalog);
});

afterEach(cleanup);

/** Seeds page memory as an earlier visit would have left it. */
function Remember({ entries }: { entries: [string, string][] }) {
  for (const [key, value] of entries) {
    // eslint-disable-next-line react-hooks/rules-of-hooks
    usePageState(key, value);
  }
  return null;
}

async function renderPage(remembered: [string, string][] = []) {
  render(
    <MemoryRouter>
      <Remember entries={remembered} />
      <ProductsPage />
    </MemoryRouter>,
  );
  await screen.findByRole('navigation', { name: '产品系统' });
}

const tile = (name: RegExp) =>
  within(screen.getByRole('navigation', { name: '产品系统' })).getByRole('button', { name });
const cards = () => screen.queryAllByRole('link');
const toolbarCount = () => document.querySelector('.product-toolbar__count')?.textContent;

// Rendering the whole catalogue in jsdom takes seconds on a busy machine.
describe('ProductsPage', { timeout: 30_000 }, () => {
  it('shows all 445 products while the index lists the 15 material collections', async () => {
    await renderPage();
    expect(cards()).toHaveLength(445);
    expect(toolbarCount()).toBe('445');
    const index = screen.getByRole('complementary', { name: '材质样册' });
    expect(within(index).getAllByRole('button')).toHaveLength(16);
    expect(within(index).getByRole('button', { name: /全部系列/ }).textContent).toContain('255');
    expect(tile(/全部产品/).getAttribute('aria-pressed')).toBe('true');
  });

  it('lists the soft-furnishing collections under their own heading', async () => {
    await renderPage();
    fireEvent.click(tile(/软装/));
    const index = screen.getByRole('complementary', { name: '软装分类' });
    expect(within(index).getByText('SOFT FURNISHING')).toBeTruthy();
    expect(
      within(index)
        .getAllByRole('button')
        .map((button) => button.querySelector('.collection-index__title')?.textContent),
    ).toEqual(['全部系列', '窗帘', '墙布', '墙纸', '艺术墙景']);
    expect(cards()).toHaveLength(35);
    fireEvent.click(within(index).getByRole('button', { name: /墙纸/ }));
    expect(cards()).toHaveLength(2);
    expect(document.querySelector('.product-toolbar__label')?.textContent).toBe('墙纸');
  });

  it('shows hardware as still growing, without an index and with the empty message', async () => {
    await renderPage();
    expect(tile(/五金/).textContent).toContain('持续更新');
    fireEvent.click(tile(/五金/));
    expect(screen.queryByRole('complementary')).toBeNull();
    expect(screen.getByText('该系列内容正在整理')).toBeTruthy();
    expect(toolbarCount()).toBe('000');
  });

  it('choosing a category resets the collection', async () => {
    await renderPage([
      ['products.category', 'cabinet'],
      ['products.collection', '肤感哑光'],
    ]);
    expect(document.querySelector('.product-toolbar__label')?.textContent).toBe('肤感哑光');
    fireEvent.click(tile(/门板/));
    expect(document.querySelector('.product-toolbar__label')?.textContent).toBe('门板系列');
  });

  it('resets a remembered category the data no longer have', async () => {
    await renderPage([
      ['products.category', 'retired-line'],
      ['products.collection', '窗帘'],
    ]);
    expect(tile(/全部产品/).getAttribute('aria-pressed')).toBe('true');
    expect(cards()).toHaveLength(445);
  });

  it('resets only a remembered collection that left the scope', async () => {
    await renderPage([
      ['products.category', 'soft-furnishing'],
      ['products.collection', '沙发'],
    ]);
    expect(tile(/软装/).getAttribute('aria-pressed')).toBe('true');
    expect(cards()).toHaveLength(35);
  });

  it('searches title, subtitle and collection and links each card by encoded id', async () => {
    await renderPage();
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: '  赫斯卓窗帘 101 ' } });
    expect(await screen.findAllByRole('link')).toHaveLength(1);
    expect(cards()[0].getAttribute('href')).toBe('/products/hestral-curtain-101');
    expect(cards()[0].textContent).toContain('01');
    expect(cards()[0].textContent).toContain('窗帘');
  });

  it('loads only the first ten pictures eagerly', async () => {
    await renderPage();
    const loading = [...document.querySelectorAll('.product-grid img')].map((image) =>
      image.getAttribute('loading'),
    );
    expect(loading.slice(0, 10).every((value) => value === 'eager')).toBe(true);
    expect(loading.slice(10).every((value) => value === 'lazy')).toBe(true);
  });

  it('keeps the header and shows the load error with a retry when nothing loaded', async () => {
    loadProducts.mockRejectedValue(new Error('内容载入失败（503）'));
    render(
      <MemoryRouter>
        <ProductsPage />
      </MemoryRouter>,
    );
    expect((await screen.findByRole('alert')).textContent).toContain('内容载入失败（503）');
    expect(screen.getByText('从产品系统进入，再触摸材质细节')).toBeTruthy();
    loadProducts.mockResolvedValue(catalog);
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(await screen.findByRole('navigation', { name: '产品系统' })).toBeTruthy();
  });

  it('renders the grid in steps as its end nears the view, and starts again on a new filter', async () => {
    const observers: ((entries: { isIntersecting: boolean }[]) => void)[] = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: (entries: { isIntersecting: boolean }[]) => void) {
          observers.push(callback);
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      await renderPage();
      expect(cards()).toHaveLength(GRID_STEP);
      expect(toolbarCount()).toBe('445');
      // The grid's observer comes from a passive effect, which may run after the first cards.
      await waitFor(() => expect(observers).not.toHaveLength(0));
      act(() => observers.at(-1)!([{ isIntersecting: true }]));
      expect(cards()).toHaveLength(2 * GRID_STEP);
      fireEvent.click(tile(/门板/));
      expect(cards()).toHaveLength(GRID_STEP);
      expect(toolbarCount()).toBe('182');
    } finally {
      vi.unstubAllGlobals();
      vi.stubGlobal(
        'ResizeObserver',
        class {
          observe() {}
          disconnect() {}
        },
      );
    }
  });
});
