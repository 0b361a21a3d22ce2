// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import {
  MemoryRouter,
  Route,
  Routes,
  useLocation,
  useNavigate,
  useNavigationType,
} from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { FeaturePermissions } from '../components/search/searchIndex';
import { productItem, productsOf, sampleSources } from '../components/search/testing/searchSources';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { signInForTests } from '../services/testing/fakeSession';
import { SearchPage } from './SearchPage';

const loaders = vi.hoisted(() => ({
  loadProducts: vi.fn(),
  loadLegacyCases: vi.fn(),
  loadDocuments: vi.fn(),
}));
vi.mock('../content/content', () => ({
  loadLegacyCases: loaders.loadLegacyCases,
  loadDocuments: loaders.loadDocuments,
}));
vi.mock('../content/products', () => ({ loadProducts: loaders.loadProducts }));

function RouteProbe() {
  const location = useLocation();
  const navigate = useNavigate();
  return (
    <>
      <output aria-label="地址">{location.pathname + location.search}</output>
      <output aria-label="导航方式">{useNavigationType()}</output>
      <button type="button" onClick={() => navigate('/search?q=%E6%A1%88%E4%BE%8B')}>
        外部链接
      </button>
    </>
  );
}

function openSearch(entry = '/search', permissions: FeaturePermissions = {}) {
  render(
    <MemoryRouter initialEntries={[entry]}>
      <Routes>
        <Route path="/search" element={<SearchPage {...permissions} />} />
        <Route path="*" element={null} />
      </Routes>
      <RouteProbe />
    </MemoryRouter>,
  );
}

const field = () => screen.getByRole('searchbox', { name: '搜索产品、案例、资料与功能' });
const address = () => screen.getByRole('status', { name: '地址' }).textContent;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const filterLabels = () =>
  within(screen.getByRole('group', { name: '搜索类型筛选' }))
    .getAllByRole('button')
    .map((button) => button.textContent);
const resultTitles = (query: string) =>
  within(screen.getByRole('list', { name: `“${query}”的搜索结果` }))
    .getAllByRole('listitem')
    .map((row) => row.querySelector('.search-result__title')?.textContent);

beforeEach(() => {
  signInForTests();
  resetAsyncDataSnapshots();
  const sources = sampleSources();
  loaders.loadProducts.mockReset().mockResolvedValue(sources.products);
  loaders.loadLegacyCases.mockReset().mockResolvedValue(sources.legacyCases);
  loaders.loadDocuments.mockReset().mockResolvedValue(sources.documents);
});

afterEach(cleanup);

describe('SearchPage', () => {
  it('starts with the quick-access cards and the index size, the field focused', async () => {
    openSearch();
    expect(document.activeElement).toBe(field());
    expect(await screen.findByText('已建立 6 项内容索引')).toBeTruthy();
    const cards = within(screen.getByRole('group', { name: '功能入口' })).getAllByRole('link');
    expect(cards.map((card) => card.getAttribute('href'))).toEqual([
      '/showroom',
      '/videos',
      '/case-videos',
      '/factory-live',
      '/knowledge',
      '/ai-design',
    ]);
  });

  it.each([
    ['no showroom', { canUseShowroom: false }, '已建立 4 项内容索引', 5],
    [
      'no live, no knowledge',
      { canUseFactoryLive: false, canUseKnowledge: false },
      '已建立 6 项内容索引',
      4,
    ],
  ])(
    'follows the permissions: %s',
    async (_name, permissions: FeaturePermissions, countText, cardCount) => {
      openSearch('/search', permissions);
      expect(await screen.findByText(countText)).toBeTruthy();
      expect(
        within(screen.getByRole('group', { name: '功能入口' })).getAllByRole('link'),
      ).toHaveLength(cardCount);
      type('案例');
      expect(await screen.findByRole('list', { name: '“案例”的搜索结果' })).toBeTruthy();
      expect(filterLabels()).toEqual(
        permissions.canUseShowroom === false
          ? ['全部 · 1', '功能 · 1', '产品 · 0', '历史案例 · 0', '资料 · 0']
          : ['全部 · 2', '功能 · 2', '产品 · 0', '历史案例 · 0', '资料 · 0'],
      );
    },
  );

  it('opens with the route query, mirrors the trimmed query by replacement and drops it when cleared', async () => {
    openSearch('/search?q=%E9%97%A8%E6%9D%BF%20pmma');
    expect(field()).toHaveProperty('value', '门板 pmma');
    expect(await screen.findByRole('list', { name: '“门板 pmma”的搜索结果' })).toBeTruthy();
    expect(resultTitles('门板 pmma')).toEqual(['门板 · 01', 'PMMA 高光门板']);

    type('  静音  ');
    expect(address()).toBe('/search?q=%E9%9D%99%E9%9F%B3');
    expect(screen.getByRole('status', { name: '导航方式' }).textContent).toBe('REPLACE');
    expect(await screen.findByRole('list', { name: '“静音”的搜索结果' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '清空搜索' }));
    expect(address()).toBe('/search');
    expect(document.activeElement).toBe(field());
    expect(await screen.findByRole('heading', { name: '快速前往' })).toBeTruthy();
  });

  it('takes a query that a link puts into the route while it is open', async () => {
    openSearch('/search?q=pmma');
    await screen.findByRole('list', { name: '“pmma”的搜索结果' });
    fireEvent.click(screen.getByRole('button', { name: '外部链接' }));
    expect(field()).toHaveProperty('value', '案例');
    expect(await screen.findByRole('list', { name: '“案例”的搜索结果' })).toBeTruthy();
  });

  it('shows each row with its kind and link, narrows by kind and keeps the counts', async () => {
    openSearch('/search?q=%E9%97%A8');
    await screen.findByRole('list', { name: '“门”的搜索结果' });
    expect(filterLabels()).toEqual([
      '全部 · 4',
      '功能 · 1',
      '产品 · 3',
      '历史案例 · 0',
      '资料 · 0',
    ]);
    const first = within(screen.getByRole('list', { name: '“门”的搜索结果' })).getAllByRole(
      'link',
    )[0];
    expect(first.getAttribute('href')).toBe('/products/panel-1');
    expect(first.textContent).toContain('产品');
    expect(first.querySelector('img')?.getAttribute('loading')).toBe('lazy');

    fireEvent.click(screen.getByRole('button', { name: '功能 · 1' }));
    expect(resultTitles('门')).toEqual(['智慧展厅']);
    expect(filterLabels()).toEqual([
      '全部 · 4',
      '功能 · 1',
      '产品 · 3',
      '历史案例 · 0',
      '资料 · 0',
    ]);
    expect(screen.getByRole('button', { name: '功能 · 1' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });

  it('opens the first result on Enter', async () => {
    openSearch('/search?q=%E9%9D%99%E9%9F%B3');
    await screen.findByRole('list', { name: '“静音”的搜索结果' });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(address()).toBe('/products/door%201%2Fa');
  });

  it('shows 60 results at a time and starts again at 60 when the filter changes', async () => {
    loaders.loadProducts.mockResolvedValue(
      productsOf(
        Array.from({ length: 130 }, (_, n) => productItem(`p${n}`, { title: `橱柜 ${n}` })),
      ),
    );
    openSearch('/search?q=%E6%A9%B1%E6%9F%9C');
    const list = await screen.findByRole('list', { name: '“橱柜”的搜索结果' });
    const rows = () => within(list).getAllByRole('listitem').length;
    expect(rows()).toBe(60);
    fireEvent.click(screen.getByRole('button', { name: '继续显示 60 项' }));
    expect(rows()).toBe(120);
    fireEvent.click(screen.getByRole('button', { name: '继续显示 10 项' }));
    expect(rows()).toBe(130);
    expect(screen.queryByRole('button', { name: /继续显示/ })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '产品 · 130' }));
    expect(
      within(screen.getByRole('list', { name: '“橱柜”的搜索结果' })).getAllByRole('listitem'),
    ).toHaveLength(60);
  });

  it('says what is missing: no match, or an index that could not load while the cards still work', async () => {
    openSearch('/search?q=%E4%B8%8D%E5%AD%98%E5%9C%A8');
    expect(await screen.findByText('没有找到匹配内容，试试产品名称、材质或资料主题')).toBeTruthy();
    cleanup();

    loaders.loadLegacyCases.mockRejectedValue(new Error('案例读取失败'));
    openSearch('/search?q=pmma');
    expect(await screen.findByText('搜索索引暂时无法读取，请稍后重试')).toBeTruthy();
    expect(screen.queryByRole('list', { name: '“pmma”的搜索结果' })).toBeNull();
    type('');
    expect(await screen.findByRole('button', { name: '重试' })).toBeTruthy();
    expect(
      within(screen.getByRole('group', { name: '功能入口' })).getAllByRole('link'),
    ).toHaveLength(6);

    loaders.loadLegacyCases.mockResolvedValue(sampleSources().legacyCases);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '重试' })));
    expect(await screen.findByText('已建立 6 项内容索引')).toBeTruthy();
  });
});
