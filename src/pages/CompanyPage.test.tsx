// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { decodeBrand, type ManagedBrand } from '../content/managedContent';
import type { AsyncDataState } from '../hooks/useAsyncData';
import { CompanyPage } from './CompanyPage';

const brand = vi.hoisted(() => ({ state: null as unknown as AsyncDataState<unknown> }));

vi.mock('../hooks/useAsyncData', () => ({ useAsyncData: () => brand.state }));

function withData(data: unknown, rest: Partial<AsyncDataState<ManagedBrand>> = {}) {
  brand.state = {
    data: data === null ? null : decodeBrand(data),
    error: null,
    loading: false,
    refreshing: false,
    stale: false,
    refreshError: null,
    updateAvailable: false,
    retry: vi.fn(),
    ...rest,
  };
}

function Portal() {
  const { search } = useLocation();
  return <p data-testid="portal">{search}</p>;
}

function renderPage() {
  render(
    <MemoryRouter initialEntries={['/company']}>
      <Routes>
        <Route path="/company" element={<CompanyPage />} />
        <Route path="/browser" element={<Portal />} />
      </Routes>
    </MemoryRouter>,
  );
}

const chapterNavigation = () => screen.queryByRole('navigation', { name: '公司与品牌章节' });

beforeEach(() => {
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(cleanup);

describe('without data', () => {
  it('shows the company skeleton while loading', () => {
    withData(null, { loading: true });
    renderPage();
    expect(screen.getByText('公司与品牌介绍')).toBeTruthy();
  });

  it.each([
    ['the error', new Error('品牌栏目暂不可用'), '品牌栏目暂不可用'],
    ['the fallback text', new Error(''), '品牌内容载入失败'],
  ])('a failed load shows %s with a retry', (_, error, message) => {
    withData(null, { error });
    renderPage();
    expect(screen.getByRole('alert').textContent).toContain(message);
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(brand.state.retry).toHaveBeenCalledTimes(1);
  });
});

it('an empty chapter list: no chapter navigation, no cover action, the profile still shows', () => {
  withData({ hero: { title: '艺术筑家\\n一脉相承', actionTitle: '进入' }, chapters: [] });
  renderPage();
  expect(chapterNavigation()).toBeNull();
  expect(screen.queryByRole('button', { name: '进入' })).toBeNull();
  const lines = screen.getByRole('heading', { level: 1 }).querySelectorAll('span');
  expect([...lines].map((line) => line.textContent)).toEqual(['艺术筑家', '一脉相承']);
  expect(screen.getByRole('heading', { name: '维尔墨家居' })).toBeTruthy();
  expect(screen.getByRole('button', { name: /查看品牌官方网站/ })).toBeTruthy();
});

it('the carried chapters: navigation, timeline in the lineage, suppliers in the materials', () => {
  withData({ company: { stats: [{ id: 'years', value: '17', label: '年专注定制' }] } });
  renderPage();
  const overview = screen.getByRole('region', { name: '品牌概览' });
  expect(overview.textContent).toBe('年专注定制17');

  const navigation = chapterNavigation() as HTMLElement;
  const buttons = within(navigation).getAllByRole('button');
  expect(buttons.map((button) => button.textContent)).toEqual([
    '01艺术源流',
    '02品牌落地',
    '03百厂万店',
    '04国际选材',
    '05活动礼遇',
    '06品牌结语',
  ]);
  // (jsdom lays nothing out, so which one is current is the scroll rules' own test.)
  expect(
    buttons.filter((button) => button.getAttribute('aria-current') === 'location'),
  ).toHaveLength(1);

  const lineage = document.querySelector('[data-chapter="company-lineage"]') as HTMLElement;
  expect(lineage.querySelectorAll('.brand-timeline__item')).toHaveLength(3);
  const materials = document.querySelector('[data-chapter="company-materials"]') as HTMLElement;
  expect(within(materials).getByRole('heading', { name: '国际选材品牌' })).toBeTruthy();
  expect(materials.querySelectorAll('.brand-partner')).toHaveLength(5);

  // Choosing a chapter scrolls it to the top and focuses it; the cover action opens the first.
  fireEvent.click(buttons[3]);
  expect(materials.scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth', block: 'start' });
  expect(document.activeElement).toBe(materials);
  fireEvent.click(screen.getByRole('button', { name: '开启品牌叙事' }));
  expect(document.activeElement).toBe(lineage);
});

it('a logo that fails to load gives way to the supplier name', () => {
  withData({});
  renderPage();
  const partner = document.querySelector('[data-partner="kastell"]') as HTMLElement;
  const logo = within(partner).getByRole('img', { name: 'Kastell' });
  expect(logo.getAttribute('loading')).toBe('lazy');
  fireEvent.error(logo);
  expect(within(partner).queryByRole('img')).toBeNull();
  expect(partner.querySelector('.brand-partner__fallback')?.textContent).toBe('Kastell');
});

it.each([
  [
    'the company source',
    'https://www.velmo.test/about?from=app',
    'https://www.velmo.test/about?from=app',
  ],
  ['no source: the company page', undefined, 'https://www.velmo.test/about/company/'],
])('the website link opens %s in the web portal', (_, sourceUrl, expected) => {
  withData({ company: { sourceUrl } });
  renderPage();
  fireEvent.click(screen.getByRole('button', { name: /查看品牌官方网站/ }));
  const query = new URLSearchParams(screen.getByTestId('portal').textContent ?? '');
  expect(query.get('url')).toBe(expected);
  expect(query.get('title')).toBe('维尔墨品牌官网');
});
