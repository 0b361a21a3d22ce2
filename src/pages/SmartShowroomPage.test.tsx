// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  galleryCatalog,
  galleryCategory,
  galleryItem,
  ROOT,
} from '../components/media/showroomFixtures';
import type { ShowroomContent } from '../content/showroom';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { clearPageMemory } from '../hooks/usePageState';
import { legacyCase } from '../components/search/testing/searchSources';
import { FakeImage } from '../services/testing/fakeImage';
import { signInForTests } from '../services/testing/fakeSession';
import { SmartShowroomPage } from './SmartShowroomPage';

const loadShowroom = vi.hoisted(() => vi.fn());
vi.mock('../content/showroom', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../content/showroom')>()),
  loadShowroom,
}));
const loadLegacyCases = vi.hoisted(() => vi.fn());
vi.mock('../content/content', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../content/content')>()),
  loadLegacyCases,
}));

async function finishLoading(address: string) {
  await act(async () => {
    for (const image of FakeImage.of(address)) {
      image.onload?.();
    }
  });
}

const catalog = galleryCatalog(
  [
    galleryCategory('20371064', ROOT, { title: '门墙柜', totalCount: 3 }),
    galleryCategory('door', '20371064', { depth: 1, title: '木门', isLeaf: true, totalCount: 2 }),
    galleryCategory('cabinet', '20371064', {
      depth: 1,
      title: '柜体',
      isLeaf: true,
      totalCount: 1,
    }),
    galleryCategory('20322107', ROOT, { title: '风 格', totalCount: 1, sortOrder: 1 }),
  ],
  [
    galleryItem('d1', 'door', { breadcrumb: ['门墙柜', '木门'] }),
    galleryItem('d2', 'door', { sortOrder: 1 }),
    galleryItem('c1', 'cabinet', { sortOrder: 2 }),
    galleryItem('s1', '20322107'),
  ],
);

function content(overrides: Partial<ShowroomContent> = {}): ShowroomContent {
  return {
    catalog,
    source: 'network',
    policy: {
      visibleTopCategories: [
        { id: '20371064', title: '门墙柜', sourceOrder: 0 },
        { id: '20322107', title: '', sourceOrder: 1 },
      ],
      titleAliases: { 风格: '风格一' },
    },
    ...overrides,
  };
}

beforeEach(() => {
  signInForTests();
  resetAsyncDataSnapshots();
  clearPageMemory();
  FakeImage.reset();
  vi.stubGlobal('Image', FakeImage);
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
  Element.prototype.scrollTo = () => undefined;
  loadShowroom.mockResolvedValue(content());
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function openShowroom(entry = '/showroom') {
  render(
    <MemoryRouter initialEntries={[entry]}>
      <SmartShowroomPage />
    </MemoryRouter>,
  );
  await screen.findByRole('toolbar', { name: '展厅体系' });
}

const position = () => document.querySelector('.showroom-stage__position')?.textContent;
const stagePicture = () => document.querySelector<HTMLImageElement>('.showroom-stage__picture');

describe('SmartShowroomPage', () => {
  it('shows the top systems with their aliases and counts, and the first picture', async () => {
    await openShowroom();
    const tops = within(screen.getByRole('toolbar', { name: '展厅体系' })).getAllByRole('button');
    expect(tops.map((button) => button.textContent)).toEqual(['门墙柜3 幅', '风格一1 幅']);
    expect(position()).toBe('01 / 03');
    expect(document.querySelector('.showroom-stage__path')?.textContent).toBe('门墙柜 / 木门');
    expect(screen.getByText('目录已同步')).toBeTruthy();
  });

  it('steps with the arrow keys and the wheel, backwards included, wrapping around', async () => {
    await openShowroom();
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(position()).toBe('03 / 03');
    fireEvent.keyDown(window, { key: 'ArrowDown' });
    expect(position()).toBe('01 / 03');
    const stage = screen.getByRole('region', { name: '展厅图片' });
    fireEvent.wheel(stage, { deltaY: -40 });
    expect(position()).toBe('03 / 03');
  });

  it('types "f" into the category search without toggling full screen; Escape still leaves', async () => {
    await openShowroom();
    const search = screen.getByRole('searchbox', { name: '搜索当前体系分类' });
    fireEvent.keyDown(search, { key: 'f' });
    expect(screen.getByRole('button', { name: '全屏' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'F' });
    expect(await screen.findByRole('button', { name: '退出全屏' })).toBeTruthy();
    expect(screen.getByRole('region', { name: '展厅图片' }).className).toContain('presenting');
    fireEvent.keyDown(search, { key: 'Escape' });
    expect(await screen.findByRole('button', { name: '全屏' })).toBeTruthy();
  });

  it('does nothing on arrows and previous/next with a single picture', async () => {
    await openShowroom();
    fireEvent.click(screen.getByRole('button', { name: /风格一/ }));
    expect(position()).toBe('01 / 01');
    expect(screen.getByRole('button', { name: '下一张' })).toHaveProperty('disabled', true);
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(position()).toBe('01 / 01');
  });

  it('lists children, searches the branch and narrows to a category', async () => {
    await openShowroom();
    const panel = screen.getByRole('complementary', { name: '分类筛选' });
    expect(within(panel).getByRole('button', { name: /木门.*浏览全部图片/ })).toBeTruthy();
    fireEvent.change(within(panel).getByRole('searchbox'), { target: { value: '柜' } });
    fireEvent.click(within(panel).getByRole('button', { name: /柜体/ }));
    expect(position()).toBe('01 / 01');
    expect(within(panel).getByText('当前已是最末级分类')).toBeTruthy();
    fireEvent.change(within(panel).getByRole('searchbox'), { target: { value: '没有' } });
    expect(within(panel).getByText('没有匹配的分类')).toBeTruthy();
  });

  it('never shows the earlier branch while a picture of another branch loads', async () => {
    await openShowroom();
    await finishLoading(catalog.items[0].displayUrl);
    expect(stagePicture()?.getAttribute('src')).toBe(catalog.items[0].displayUrl);
    fireEvent.click(screen.getByRole('button', { name: /风格一/ }));
    const solo = catalog.items[3];
    expect(stagePicture()?.getAttribute('src')).toBe(solo.thumbnailUrl);
    expect(screen.getByRole('button', { name: `保存原图：${solo.title}` })).toHaveProperty(
      'disabled',
      false,
    );
    await finishLoading(solo.displayUrl);
    expect(stagePicture()?.getAttribute('src')).toBe(solo.displayUrl);
  });

  it('keeps the previous picture of the same list with its own caption while switching', async () => {
    await openShowroom();
    await finishLoading(catalog.items[0].displayUrl);
    fireEvent.click(screen.getByRole('button', { name: '下一张' }));
    expect(stagePicture()?.getAttribute('src')).toBe(catalog.items[0].displayUrl);
    expect(position()).toBe('01 / 03');
    expect(screen.getByText('正在切换图片')).toBeTruthy();
    expect(screen.getByRole('button', { name: /保存原图/ })).toHaveProperty('disabled', true);
  });

  it('clears the selection and shows the empty message when no policy entry is a root child', async () => {
    loadShowroom.mockResolvedValue(
      content({
        policy: {
          visibleTopCategories: [{ id: 'door', title: '', sourceOrder: 0 }],
          titleAliases: {},
        },
      }),
    );
    await openShowroom();
    expect(screen.getByText('这个分类暂无展厅图片')).toBeTruthy();
    expect(within(screen.getByRole('toolbar')).queryAllByRole('button')).toEqual([]);
  });

  it('offers a reload when the first load fails', async () => {
    loadShowroom.mockRejectedValue(new Error('远程目录暂时无法载入'));
    render(
      <MemoryRouter>
        <SmartShowroomPage />
      </MemoryRouter>,
    );
    expect(await screen.findByText('展厅暂时无法打开')).toBeTruthy();
    expect(screen.getByText('远程目录暂时无法载入')).toBeTruthy();
    expect(screen.getByText('—')).toBeTruthy();
    loadShowroom.mockResolvedValue(content());
    fireEvent.click(screen.getByRole('button', { name: '重新载入' }));
    expect(await screen.findByRole('toolbar', { name: '展厅体系' })).toBeTruthy();
  });

  it('opens a legacy case from the search at the first system holding its style, searched', async () => {
    const withStyles = galleryCatalog(
      [
        ...catalog.categories,
        galleryCategory('modern', '20322107', {
          depth: 1,
          title: '现代简约',
          isLeaf: true,
          totalCount: 1,
        }),
      ],
      [...catalog.items, galleryItem('m1', 'modern', { sortOrder: 3 })],
    );
    loadShowroom.mockResolvedValue(content({ catalog: withStyles }));
    loadLegacyCases.mockResolvedValue({
      categories: [{ id: 'modern', title: '现代简约', shortTitle: '现代', itemCount: 1 }],
      cases: [legacyCase('legacy-modern-01', { categoryId: 'modern' })],
    });
    await openShowroom('/showroom?legacyCase=legacy-modern-01');
    const search = screen.getByRole('searchbox', { name: '搜索当前体系分类' });
    await vi.waitFor(() => expect(search).toHaveProperty('value', '现代简约'));
    const tops = screen.getByRole('toolbar', { name: '展厅体系' });
    expect(within(tops).getByRole('button', { pressed: true }).textContent).toContain('风格一');
    const panel = screen.getByRole('complementary', { name: '分类筛选' });
    expect(within(panel).getByRole('button', { name: /现代简约/ })).toBeTruthy();
  });
});
