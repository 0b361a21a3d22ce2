// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { documentRecord, twoSectionCatalog } from '../components/documents/testing/documentCatalog';
import { readingProgressKey, storedProgressText } from '../components/documents/readingPosition';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { signInForTests } from '../services/testing/fakeSession';
import { DocumentReaderPage } from './DocumentReaderPage';

const content = vi.hoisted(() => ({
  loadDocuments: vi.fn(),
  loadBrand: vi.fn(),
  readContentFile: vi.fn(),
}));
vi.mock('../content/content', () => content);

const fetchPrivateContentAsset = vi.hoisted(() => vi.fn());
vi.mock('../services/privateContentAssets', () => ({ fetchPrivateContentAsset }));

const pdf = vi.hoisted(() => ({ loadPdfEngine: vi.fn(), fetchPublicContentPDF: vi.fn() }));
vi.mock('../components/documents/pdfEngine', async (original) => ({
  ...(await original<typeof import('../components/documents/pdfEngine')>()),
  loadPdfEngine: pdf.loadPdfEngine,
}));
vi.mock('../services/publicContentAssets', async (original) => ({
  ...(await original<typeof import('../services/publicContentAssets')>()),
  fetchPublicContentPDF: pdf.fetchPublicContentPDF,
}));

const doc = documentRecord;
const ACCOUNT = '101/2001/7';
const JPEG = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 0x10]);

function manifest(extra: object = {}) {
  return {
    id: 'bundle',
    title: '画册',
    pageArrangement: 'single_pages',
    spreadCount: 24,
    singlePageCount: 24,
    spreadWidth: 1240,
    spreadHeight: 1754,
    pagePattern: 'pages/page_%02d.jpg',
    thumbnailPattern: 'thumbnails/page_%02d.jpg',
    ...extra,
  };
}

const PUBLIC_BASE = 'https://cdn.velmo.test/velmo/app-content/2026-08-04-v1/documents/brand/';

function protectedAssets(count: number) {
  const pages: Record<string, string> = {};
  const thumbnails: Record<string, string> = {};
  for (let n = 1; n <= count; n += 1) {
    const number = String(n).padStart(2, '0');
    pages[`pages/page_${number}.jpg`] = `page-${n}`;
    thumbnails[`thumbnails/page_${number}.jpg`] = `thumb-${n}`;
  }
  return { pageAssets: pages, thumbnailAssets: thumbnails };
}

const catalog = twoSectionCatalog([
  doc('brochure', 'BRAND_CREDENTIALS', {
    source: {
      type: 'pageBundle',
      baseUrl: PUBLIC_BASE,
      manifest: manifest(),
    },
  }),
  doc('manual', 'ORDER_DELIVERY', {
    source: {
      type: 'pageBundle',
      baseUrl: PUBLIC_BASE,
      manifest: manifest({
        pageArrangement: 'cover_spreads',
        spreadCount: 58,
        singlePageCount: 116,
        spreadWidth: 2480,
        pagePattern: 'pages/spread_%02d.jpg',
        thumbnailPattern: 'thumbnails/spread_%02d.jpg',
      }),
    },
  }),
  doc('locked', 'ORDER_DELIVERY', {
    access: 'INTERNAL_REFERENCE',
    source: {
      type: 'pageBundle',
      manifest: manifest({ spreadCount: 5, singlePageCount: 5 }),
      ...protectedAssets(5),
    },
  }),
  doc('article', 'ORDER_DELIVERY', {
    access: 'INTERNAL_REFERENCE',
    source: {
      type: 'article',
      body: '上门测量清单\n一、测量前\n<img src=x onerror="alert(1)">',
      relatedDocumentId: 'manual',
      relatedActionTitle: '查看安装图解',
    },
  }),
  doc('velmo-brand', 'BRAND_CREDENTIALS', { title: '维尔墨品牌画册', typeLabel: '品牌画册' }),
  doc('website', 'BRAND_CREDENTIALS', {
    source: { type: 'website', url: 'https://www.velmo.test/' },
  }),
  doc('report', 'ORDER_DELIVERY', {
    access: 'INTERNAL_REFERENCE',
    source: { type: 'privateAsset', assetId: '3f2b8c1e-7d4a-4b2e-9c1f-0a1b2c3d4e5f' },
  }),
]);

function Location() {
  const location = useLocation();
  return <output aria-label="地址">{location.pathname + location.search}</output>;
}

function openReader(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/documents/:documentId" element={<DocumentReaderPage />} />
        <Route path="*" element={null} />
      </Routes>
      <Location />
    </MemoryRouter>,
  );
}

const address = () => screen.getByRole('status', { name: '地址' }).textContent;
const pageNames = () =>
  screen.queryAllByRole('figure').map((figure) => figure.getAttribute('aria-label'));
const shownPictures = () =>
  screen.queryAllByRole('figure').map((figure) => figure.querySelector('img')?.getAttribute('src'));

let created: string[];
let revoked: string[];

beforeEach(() => {
  localStorage.clear();
  signInForTests();
  resetAsyncDataSnapshots();
  Object.values(content).forEach((mock) => mock.mockReset());
  content.loadDocuments.mockResolvedValue(catalog);
  fetchPrivateContentAsset.mockReset();
  created = [];
  revoked = [];
  URL.createObjectURL = vi.fn((blob: Blob) => {
    const url = `blob:${created.length}:${blob.type}`;
    created.push(url);
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  globalThis.innerWidth = 800;
});

afterEach(() => cleanup());

describe('the reader page', () => {
  it('keeps a way back when the catalog cannot be read', async () => {
    content.loadDocuments.mockRejectedValue(new Error('资料目录服务暂时不可用'));
    openReader('/documents/brochure');
    await screen.findByText('资料暂时无法打开');
    expect(screen.getByText('资料目录服务暂时不可用')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '返回资料中心' }));
    expect(address()).toBe('/documents');
  });

  it('says so for a document the catalog no longer has', async () => {
    openReader('/documents/withdrawn');
    await screen.findByText('没有找到这份资料');
    expect(screen.getByText('资料可能已更新，请返回资料中心重新选择。')).toBeTruthy();
  });

  it('sends a website to the in-app web view', async () => {
    openReader('/documents/website');
    fireEvent.click(await screen.findByRole('button', { name: '打开网站' }));
    expect(address()).toBe(
      `/browser?url=${encodeURIComponent('https://www.velmo.test/')}&title=${encodeURIComponent('website标题')}`,
    );
  });

  it('closes to the document centre', async () => {
    openReader('/documents/article');
    fireEvent.click(await screen.findByRole('button', { name: '关闭阅读器' }));
    expect(address()).toBe('/documents');
  });
});

describe('page bundles', () => {
  it('opens at the page a link asks for, over the remembered one', async () => {
    localStorage.setItem(readingProgressKey('brochure'), storedProgressText(ACCOUNT, 3));
    openReader('/documents/brochure?page=7');
    await screen.findByRole('figure', { name: '第 7 页' });
    expect(shownPictures()).toEqual([`${PUBLIC_BASE}pages/page_07.jpg`]);
  });

  it.each([
    ['0', '第 4 页'],
    ['-2', '第 4 页'],
    ['abc', '第 4 页'],
    ['999', '第 24 页'],
  ])('?page=%s gives way to the remembered page or is clamped', async (page, shown) => {
    localStorage.setItem(readingProgressKey('brochure'), storedProgressText(ACCOUNT, 3));
    openReader(`/documents/brochure?page=${page}`);
    expect(await screen.findByRole('figure', { name: shown })).toBeTruthy();
  });

  it("ignores another account's position and remembers this account's turns", async () => {
    localStorage.setItem(readingProgressKey('brochure'), storedProgressText('101/2001/8', 9));
    openReader('/documents/brochure');
    await screen.findByRole('figure', { name: '第 1 页' });
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    fireEvent.keyDown(window, { key: 'PageDown' });
    expect(pageNames()).toEqual(['第 3 页']);
    expect(localStorage.getItem(readingProgressKey('brochure'))).toBe(
      storedProgressText(ACCOUNT, 2),
    );
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(pageNames()).toEqual(['第 2 页']);
  });

  it('draws the halves of a printed spread, holding the page count to what the spreads carry', async () => {
    // 58 spreads carry 114 pages, whatever the manifest claims (116).
    openReader('/documents/manual?page=116');
    const last = await screen.findByRole('figure', { name: '第 114 页' });
    expect(last.querySelector('img')?.getAttribute('src')).toBe(
      `${PUBLIC_BASE}pages/spread_58.jpg`,
    );
    expect(last.querySelector('img')?.className).toContain('--left');
    expect(screen.getByRole('button', { name: '下一页' })).toHaveProperty('disabled', true);

    fireEvent.click(screen.getByRole('button', { name: '切换为双页' }));
    expect(pageNames()).toEqual(['第 58 跨页']);
    expect(
      screen.getByRole('button', { name: '跳转到第 58 组' }).getAttribute('aria-current'),
    ).toBe('page');
  });

  it('turns the fourth spread into page 6 when switching to single pages', async () => {
    globalThis.innerWidth = 1280;
    openReader('/documents/manual?page=1');
    await screen.findByRole('figure', { name: '第 1 跨页' });
    fireEvent.click(screen.getByRole('button', { name: '跳转到第 4 组' }));
    expect(pageNames()).toEqual(['第 4 跨页']);
    fireEvent.click(screen.getByRole('button', { name: '切换为单页' }));
    // Unit 4 (index 3) starts at page index 5: the left half of spread 4.
    expect(pageNames()).toEqual(['第 6 页']);
    const half = screen.getByRole('figure', { name: '第 6 页' }).querySelector('img');
    expect(half?.getAttribute('src')).toBe(`${PUBLIC_BASE}pages/spread_04.jpg`);
  });

  it('shows two pages side by side in spread mode on a wide window', async () => {
    globalThis.innerWidth = 1280;
    openReader('/documents/brochure?page=24');
    await screen.findByRole('figure', { name: '第 23 页' });
    expect(pageNames()).toEqual(['第 23 页', '第 24 页']);
    expect(
      screen.getByRole('button', { name: '跳转到第 12 组' }).getAttribute('aria-current'),
    ).toBe('page');
  });

  it('zooms within 1 to 4 and returns to 1 on a page turn', async () => {
    openReader('/documents/brochure');
    await screen.findByRole('figure', { name: '第 1 页' });
    const zoom = () => screen.getByRole('status', { name: '缩放比例' }).textContent;
    for (let step = 0; step < 20; step += 1) fireEvent.keyDown(window, { key: '+' });
    expect(zoom()).toBe('400%');
    expect(screen.getByRole('button', { name: '放大' })).toHaveProperty('disabled', true);
    fireEvent.keyDown(window, { key: '-' });
    expect(zoom()).toBe('375%');
    fireEvent.click(screen.getByRole('button', { name: '下一页' }));
    expect(zoom()).toBe('100%');
    for (let step = 0; step < 3; step += 1) fireEvent.keyDown(window, { key: '-' });
    expect(zoom()).toBe('100%');
    fireEvent.doubleClick(screen.getByRole('figure', { name: '第 2 页' }));
    expect(zoom()).toBe('220%');
  });

  it('leaves keys typed with Control or into a field alone', async () => {
    openReader('/documents/brochure');
    await screen.findByRole('figure', { name: '第 1 页' });
    fireEvent.keyDown(window, { key: 'ArrowRight', ctrlKey: true });
    const field = document.createElement('input');
    document.body.append(field);
    fireEvent.keyDown(field, { key: 'ArrowRight' });
    field.remove();
    expect(pageNames()).toEqual(['第 1 页']);
  });

  it('reports a carried manifest that cannot be read, keeping the header', async () => {
    content.loadDocuments.mockResolvedValue(
      twoSectionCatalog([
        doc('carried', 'BRAND_CREDENTIALS', {
          source: { type: 'pageBundle', localUrl: '/content/documents/brand/manifest.json' },
        }),
      ]),
    );
    content.readContentFile.mockResolvedValue({ id: 'x', title: 'x', spreadCount: 0 });
    openReader('/documents/carried');
    await screen.findByText('高清资料暂时无法读取');
    expect(screen.getByText('分页清单格式不完整')).toBeTruthy();
    expect(screen.getByRole('button', { name: '关闭阅读器' })).toBeTruthy();
  });
});

describe('protected page bundles', () => {
  const answerPictures = () =>
    fetchPrivateContentAsset.mockImplementation(async (id: string) => ({
      bytes: id === 'page-3' ? new TextEncoder().encode('<html>sign in</html>') : JPEG,
      mediaType: 'image/jpeg',
    }));

  it('holds object addresses only for the window and releases them on leaving', async () => {
    answerPictures();
    openReader('/documents/locked');
    await screen.findByRole('img', { name: '第 1 页' });
    expect(fetchPrivateContentAsset.mock.calls.map(([id]) => id).sort()).toEqual(
      ['page-1', 'page-2', 'thumb-1', 'thumb-2'].sort(),
    );
    expect(fetchPrivateContentAsset).toHaveBeenCalledWith('page-1', '', 30 * 1024 * 1024);
    const firstWindow = [...created];

    fireEvent.click(screen.getByRole('button', { name: '跳转到第 5 页' }));
    await screen.findByRole('img', { name: '第 5 页' });
    // Pictures 1 and 2 left the window (4 and 5 are in it now).
    expect(revoked.sort()).toEqual(firstWindow.sort());

    const live = created.filter((url) => !revoked.includes(url));
    expect(live).toHaveLength(4);
    cleanup();
    expect(created.filter((url) => !revoked.includes(url))).toEqual([]);
  });

  it('shows the failure for a page asset that is not a picture, and its neighbours', async () => {
    answerPictures();
    openReader('/documents/locked?page=3');
    const page = await screen.findByRole('figure', { name: '第 3 页' });
    expect(await within(page).findByText('受保护分页图片暂时无法读取，请重试。')).toBeTruthy();
    expect(page.querySelector('img')).toBeNull();
    expect(created.every((url) => url.endsWith('image/jpeg'))).toBe(true);

    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(await screen.findByRole('img', { name: '第 4 页' })).toBeTruthy();
  });
});

describe('articles', () => {
  it('renders the plain text as headings, leaves HTML as text and opens the related document', async () => {
    openReader('/documents/article');
    expect(await screen.findByRole('heading', { level: 1, name: '上门测量清单' })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 2, name: '一、测量前' })).toBeTruthy();
    expect(document.querySelector('.document-article img')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '查看安装图解' }));
    expect(address()).toBe('/documents/manual');
  });
});

describe('the brand brochure', () => {
  it('shows the carried six pages when the brand has no chapters', async () => {
    content.loadBrand.mockResolvedValue({ hero: {}, company: {} });
    openReader('/documents/velmo-brand');
    const brochure = await screen.findByRole('group', { name: '维尔墨品牌画册，共 6 页' });
    const pages = within(brochure).getAllByRole('region');
    expect(pages.map((page) => page.getAttribute('aria-label'))).toEqual([
      '第 1 页，品牌序章',
      '第 2 页，艺术源流',
      '第 3 页，品牌落地',
      '第 4 页，百厂万店',
      '第 5 页，品质生活',
      '第 6 页，品牌结语',
    ]);
    expect(within(pages[0]).getByText('01 / 06')).toBeTruthy();
  });

  it('says so when the brand cannot be read', async () => {
    content.loadBrand.mockRejectedValue(new Error('offline'));
    openReader('/documents/velmo-brand');
    expect(await screen.findByText('品牌资料暂时不可用，请稍后重试')).toBeTruthy();
  });
});

describe('the PDF reader', () => {
  function fakeEngine(pages: number, broken: number) {
    const destroyed = vi.fn(async () => undefined);
    const engine = {
      getDocument: vi.fn(() => ({
        promise: Promise.resolve({
          numPages: pages,
          getPage: async (number: number) => ({
            getViewport: ({ scale }: { scale: number }) => ({
              width: 595 * scale,
              height: 842 * scale,
            }),
            render: () => ({
              promise:
                number === broken
                  ? Promise.reject(new Error('bad content stream'))
                  : Promise.resolve(),
              cancel: vi.fn(),
            }),
          }),
        }),
        destroy: destroyed,
      })),
    };
    pdf.loadPdfEngine.mockResolvedValue(engine);
    return { engine, destroyed };
  }

  it('draws page after page, and a broken page says so while the others draw', async () => {
    fetchPrivateContentAsset.mockResolvedValue({
      bytes: new TextEncoder().encode('%PDF-1.7'),
      mediaType: 'application/pdf',
    });
    const { destroyed } = fakeEngine(3, 2);
    openReader('/documents/report');
    const first = await screen.findByRole('img', { name: '资料第1页' });
    expect(first).toHaveProperty('width', 1190);
    expect(screen.getByText('第 1 / 3 页')).toBeTruthy();
    expect(fetchPrivateContentAsset).toHaveBeenCalledWith(
      '3f2b8c1e-7d4a-4b2e-9c1f-0a1b2c3d4e5f',
      'application/pdf',
      100 * 1024 * 1024,
    );

    const next = screen.getByRole('button', { name: '下一页' });
    fireEvent.click(next);
    expect(await screen.findByText('这一页暂时无法显示。')).toBeTruthy();
    fireEvent.click(next);
    expect(await screen.findByRole('img', { name: '资料第3页' })).toBeTruthy();
    expect(screen.queryByText('这一页暂时无法显示。')).toBeNull();
    expect(next).toHaveProperty('disabled', true);

    cleanup();
    expect(destroyed).toHaveBeenCalled();
  });

  it('tells the reader to go back when the file cannot be read', async () => {
    fetchPrivateContentAsset.mockRejectedValue(new Error('受保护资料暂时无法读取'));
    fakeEngine(1, 0);
    openReader('/documents/report');
    expect(await screen.findByText('资料暂时无法读取，请返回资料中心重试。')).toBeTruthy();
  });
});
