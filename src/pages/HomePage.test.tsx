// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { FeaturePermissions } from '../components/search/searchIndex';
import { productItem, productsOf } from '../components/search/testing/searchSources';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { signInForTests } from '../services/testing/fakeSession';
import { HomePage } from './HomePage';

const loaders = vi.hoisted(() => ({
  loadProducts: vi.fn(),
  loadVideos: vi.fn(),
  loadBrand: vi.fn(),
}));
vi.mock('../content/content', () => ({
  loadVideos: loaders.loadVideos,
  loadBrand: loaders.loadBrand,
}));
vi.mock('../content/products', () => ({ loadProducts: loaders.loadProducts }));

const never = () => new Promise<never>(() => undefined);

function openHome(permissions: FeaturePermissions = {}) {
  render(
    <MemoryRouter>
      <HomePage {...permissions} />
    </MemoryRouter>,
  );
}

const linksIn = (name: string | RegExp) =>
  within(screen.getByRole('region', { name })).getAllByRole('link');
const hrefs = (links: HTMLElement[]) => links.map((link) => link.getAttribute('href'));

beforeEach(() => {
  signInForTests();
  resetAsyncDataSnapshots();
  loaders.loadProducts.mockReset().mockImplementation(never);
  loaders.loadVideos.mockReset().mockImplementation(never);
  loaders.loadBrand.mockReset().mockImplementation(never);
});

afterEach(cleanup);

describe('HomePage', () => {
  it.each([
    {
      name: 'every permission',
      permissions: {},
      hero: ['/showroom', '/products'],
      experiences: ['01案例视频', '02工厂监控直播', '03AI 资料问答'],
      library: ['/products', '/showroom', '/videos', '/documents', '/ai-design'],
    },
    {
      name: 'no showroom',
      permissions: { canUseShowroom: false },
      hero: ['/products'],
      experiences: ['01案例视频', '02工厂监控直播', '03AI 资料问答'],
      library: ['/products', '/videos', '/documents', '/ai-design'],
    },
    {
      name: 'no factory live',
      permissions: { canUseFactoryLive: false },
      hero: ['/showroom', '/products'],
      experiences: ['01案例视频', '03AI 资料问答'],
      library: ['/products', '/showroom', '/videos', '/documents', '/ai-design'],
    },
    {
      name: 'showroom only',
      permissions: { canUseFactoryLive: false, canUseKnowledge: false },
      hero: ['/showroom', '/products'],
      experiences: ['01案例视频'],
      library: ['/products', '/showroom', '/videos', '/documents', '/ai-design'],
    },
  ])('shows the cards that $name allows', ({ permissions, hero, experiences, library }) => {
    openHome(permissions);
    const heroLinks = linksIn(/^让空间、材质与工艺/);
    expect(hrefs(heroLinks)).toEqual(hero);
    expect(
      linksIn('智慧体验').map((card) =>
        [...card.querySelectorAll('span')]
          .slice(0, 2)
          .map((part) => part.textContent)
          .join(''),
      ),
    ).toEqual(experiences);
    expect(hrefs(linksIn('内容总览'))).toEqual(['/search', ...library]);
  });

  it('shows the fallbacks and dashes before the data, then the counts and the brand hero', async () => {
    openHome();
    expect(screen.getByText('VELMO WHOLE-HOME SYSTEM')).toBeTruthy();
    expect(screen.getByRole('img', { name: '维尔墨全屋空间' }).getAttribute('src')).toBe(
      '/assets/brand/velmo-hero.jpg',
    );
    expect(screen.getAllByText('—')).toHaveLength(2);
    cleanup();

    loaders.loadProducts.mockResolvedValue(
      productsOf([productItem('a'), productItem('b'), productItem('c')]),
    );
    loaders.loadVideos.mockResolvedValue({ brandVideos: [{}, {}], caseFallbackVideos: [] });
    loaders.loadBrand.mockResolvedValue({
      hero: {
        eyebrow: 'VELMO · 维尔墨',
        title: '一体化的全屋',
        subtitle: '从设计到交付',
        imageUrl: 'https://cdn.velmo.test/velmo/app-content/media/public/brand/hero.jpg',
      },
      company: {},
    });
    openHome();
    const products = await screen.findByRole('link', { name: /产品与材质/ });
    expect(products.textContent).toContain('3');
    expect(screen.getByRole('link', { name: /品牌影片/ }).textContent).toContain('2');
    expect(screen.getByRole('heading', { name: '一体化的全屋' })).toBeTruthy();
    expect(screen.getByText('从设计到交付')).toBeTruthy();
    expect(screen.getByRole('img', { name: '维尔墨全屋空间' }).getAttribute('src')).toMatch(
      /brand\/hero\.jpg$/,
    );
  });

  it('keeps every fallback when the loads fail, with no error shown', async () => {
    loaders.loadProducts.mockRejectedValue(new Error('产品载入失败'));
    loaders.loadVideos.mockRejectedValue(new Error('视频载入失败'));
    loaders.loadBrand.mockRejectedValue(new Error('品牌载入失败'));
    openHome();
    await vi.waitFor(() => expect(loaders.loadBrand).toHaveBeenCalled());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(screen.getAllByText('—')).toHaveLength(2);
    expect(
      screen.getByText('为门店展示、客户沟通与设计提案而构建的全屋一体化内容工作台。'),
    ).toBeTruthy();
    expect(screen.queryByText(/失败/)).toBeNull();
  });
});
