// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { documentRecord, twoSectionCatalog } from '../components/documents/testing/documentCatalog';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { clearPageMemory } from '../hooks/usePageState';
import { signInForTests } from '../services/testing/fakeSession';
import { DocumentsPage } from './DocumentsPage';

const loadDocuments = vi.hoisted(() => vi.fn());
vi.mock('../content/content', () => ({ loadDocuments }));

const doc = documentRecord;

const catalog = twoSectionCatalog([
  doc('画册', 'BRAND_CREDENTIALS', {
    source: { type: 'pageBundle', localUrl: '/content/documents/brand/manifest.json' },
  }),
  doc('官网', 'BRAND_CREDENTIALS', {
    pageCount: 0,
    typeLabel: '品牌官网',
    source: { type: 'website', url: 'https://www.velmo.test/' },
  }),
  doc('安装', 'ORDER_DELIVERY'),
  doc('内部', 'ORDER_DELIVERY', { isListed: false }),
]);

function Location() {
  const location = useLocation();
  return <output aria-label="地址">{location.pathname + location.search}</output>;
}

function openPage(canUseKnowledge = false) {
  render(
    <MemoryRouter initialEntries={['/documents']}>
      <Routes>
        <Route path="/documents" element={<DocumentsPage canUseKnowledge={canUseKnowledge} />} />
        <Route path="*" element={null} />
      </Routes>
      <Location />
    </MemoryRouter>,
  );
}

const rows = () =>
  within(screen.getByRole('region', { name: '资料列表' }))
    .queryAllByRole('listitem')
    .map((row) => row.querySelector('.document-row__title')?.textContent);

beforeEach(() => {
  signInForTests();
  resetAsyncDataSnapshots();
  clearPageMemory();
  loadDocuments.mockReset();
  loadDocuments.mockResolvedValue(catalog);
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(cleanup);

describe('DocumentsPage', () => {
  it('lists the listed documents with their labels and counts every section', async () => {
    openPage();
    const tabs = await screen.findByRole('group', { name: '资料分类' });
    expect(
      within(tabs)
        .getAllByRole('button')
        .map((tab) => tab.textContent),
    ).toEqual(['全部资料3 项', '品牌与资质2 项', '下单与交付1 项']);
    expect(rows()).toEqual(['画册标题', '官网标题', '安装标题']);
    expect(screen.getByText('3 项结果')).toBeTruthy();
    const [bundle, site] = screen.getAllByRole('listitem');
    expect(bundle.textContent).toContain('高清分页');
    expect(bundle.textContent).toContain('8 页');
    expect(site.textContent).toContain('在线');
  });

  it('narrows to a section and to the query', async () => {
    openPage();
    fireEvent.click(await screen.findByRole('button', { name: /下单与交付/ }));
    expect(rows()).toEqual(['安装标题']);
    expect(screen.getByRole('heading', { name: '下单与交付' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /全部资料/ }));
    fireEvent.change(screen.getByLabelText('搜索资料'), { target: { value: ' 官网 ' } });
    expect(rows()).toEqual(['官网标题']);
  });

  it('clears the search back into the field', async () => {
    openPage();
    const field = await screen.findByLabelText('搜索资料');
    fireEvent.change(field, { target: { value: '画册' } });
    fireEvent.click(screen.getByRole('button', { name: '清除搜索' }));
    expect((field as HTMLInputElement).value).toBe('');
    expect(document.activeElement).toBe(field);
  });

  it('offers the whole library when nothing is found', async () => {
    openPage();
    fireEvent.click(await screen.findByRole('button', { name: /品牌与资质/ }));
    fireEvent.change(screen.getByLabelText('搜索资料'), { target: { value: '不存在' } });
    expect(screen.getByText('没有找到对应资料')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '查看全部资料' }));
    expect(rows()).toEqual(['画册标题', '官网标题', '安装标题']);
    expect(screen.getByRole('button', { name: /全部资料/ }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });

  it.each([
    ['a bundle in the reader', '画册标题', '/documents/%E7%94%BB%E5%86%8C'],
    [
      'a website in the web view',
      '官网标题',
      '/browser?url=https%3A%2F%2Fwww.velmo.test%2F&title=%E5%AE%98%E7%BD%91%E6%A0%87%E9%A2%98',
    ],
  ])('opens %s', async (_, title, path) => {
    openPage();
    fireEvent.click((await screen.findByText(title)).closest('button')!);
    expect(screen.getByLabelText('地址').textContent).toBe(path);
  });

  it('links to the assistant only for those who may use it', async () => {
    openPage(false);
    await screen.findByRole('group', { name: '资料分类' });
    expect(screen.queryByRole('link', { name: '使用 AI 资料问答' })).toBeNull();
    cleanup();
    openPage(true);
    expect(
      (await screen.findByRole('link', { name: '使用 AI 资料问答' })).getAttribute('href'),
    ).toBe('/knowledge');
  });

  it('reports a catalog that cannot be read and tries again', async () => {
    loadDocuments.mockRejectedValueOnce(new Error('资料目录格式无效'));
    openPage();
    expect(await screen.findByText('资料目录暂时无法读取')).toBeTruthy();
    expect(screen.getByText('资料目录格式无效')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '重新载入' }));
    expect(await screen.findByText('画册标题')).toBeTruthy();
  });
});
