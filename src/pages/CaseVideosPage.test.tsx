// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { VideoDownloadProvider } from '../app/VideoDownloadProvider';
import { caseVideo } from '../components/media/caseVideoFixtures';
import { CaseReelPlayer } from '../components/videos/CaseReelPlayer';
import type { CaseVideoPageData } from '../content/caseVideos';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { clearPageMemory } from '../hooks/usePageState';
import type { CaseVideoItem } from '../services/remoteCatalog';
import { FakeImage } from '../services/testing/fakeImage';
import { FakeIntersectionObserver } from '../services/testing/fakeIntersectionObserver';
import { signInForTests } from '../services/testing/fakeSession';
import { CaseVideosPage } from './CaseVideosPage';

const loadCaseVideoPage = vi.hoisted(() => vi.fn());
vi.mock('../content/caseVideos', () => ({ loadCaseVideoPage }));

const categories = [
  { id: 'kitchen', title: '厨房', sourceOrder: 0 },
  { id: 'empty', title: '新品待上架', sourceOrder: 1 },
  { id: 'wardrobe', title: '衣柜', sourceOrder: 2 },
];

function page(videos: CaseVideoItem[], source: CaseVideoPageData['source'] = 'network') {
  return { catalog: { schemaVersion: 2, categories, videos }, source };
}

const hundred = Array.from({ length: 100 }, (_, index) =>
  caseVideo(`v${index}`, {
    title: `案例 ${index}`,
    categoryId: index < 90 ? 'kitchen' : 'wardrobe',
  }),
);

const play = vi.fn<() => Promise<void>>();

beforeEach(() => {
  signInForTests();
  resetAsyncDataSnapshots();
  clearPageMemory();
  FakeImage.reset();
  FakeIntersectionObserver.reset();
  vi.stubGlobal('Image', FakeImage);
  vi.stubGlobal('IntersectionObserver', undefined);
  play.mockReset();
  play.mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(play);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
  Element.prototype.scrollTo = () => undefined;
  loadCaseVideoPage.mockResolvedValue(page(hundred));
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

async function openPage() {
  render(
    <MemoryRouter>
      <VideoDownloadProvider>
        <CaseVideosPage />
      </VideoDownloadProvider>
    </MemoryRouter>,
  );
  await screen.findByRole('group', { name: '案例视频分类' });
}

// The footer's observer comes from a passive effect, which may run after the tabs appear.
async function observingFooter() {
  return waitFor(() => {
    const observer = FakeIntersectionObserver.live('0px 0px 300px 0px')[0];
    expect(observer).toBeDefined();
    return observer!;
  });
}

const footer = () => document.querySelector('.case-videos-footer p')?.textContent;
const more = () => screen.getByRole('button', { name: '继续浏览' });

// A page of 100 cards renders slowly in the simulated document.
describe('CaseVideosPage', { timeout: 20_000 }, () => {
  it('shows the header, the tabs of categories holding videos and the first 42 cards', async () => {
    await openPage();
    expect(screen.getByText('云端目录已同步')).toBeTruthy();
    expect(document.querySelector('.case-videos-header__count')?.textContent).toBe('100条案例影像');
    const tabs = within(screen.getByRole('group', { name: '案例视频分类' })).getAllByRole('button');
    expect(tabs.map((tab) => tab.textContent)).toEqual(['全部100', '厨房90', '衣柜10']);
    expect(document.querySelectorAll('.case-card')).toHaveLength(42);
    expect(footer()).toBe('已显示 42 / 100 条案例');
  });

  it('appends 36 at a time with the button, focusing the first new card, up to the total', async () => {
    await openPage();
    fireEvent.click(more());
    expect(footer()).toBe('已显示 78 / 100 条案例');
    expect(document.activeElement?.getAttribute('data-index')).toBe('42');
    await act(() => new Promise(requestAnimationFrame));
    fireEvent.click(more());
    expect(footer()).toBe('已显示全部 100 条案例');
    expect(screen.queryByRole('button', { name: '继续浏览' })).toBeNull();
  });

  it('keeps appending while the footer stays in reach: each append observes the footer afresh', async () => {
    vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
    await openPage();
    const footerObserver = () => FakeIntersectionObserver.live('0px 0px 300px 0px')[0];
    const first = await observingFooter();
    expect(first.observed.has(document.querySelector('.case-videos-footer')!)).toBe(true);
    act(() => first.report(() => true));
    expect(footer()).toBe('已显示 78 / 100 条案例');
    await act(() => new Promise(requestAnimationFrame));
    const second = footerObserver();
    expect(second).not.toBe(first);
    expect(first.disconnected).toBe(true);
    act(() => second.report(() => true));
    expect(footer()).toBe('已显示全部 100 条案例');
    expect(footerObserver()).toBeUndefined();
  });

  it('appends only once while the last append is still rendering', async () => {
    vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
    await openPage();
    const observer = await observingFooter();
    act(() => {
      observer.report(() => true);
      observer.report(() => true);
    });
    expect(footer()).toBe('已显示 78 / 100 条案例');
  });

  it('starts again at 42 when the category changes, and says so when nothing matches', async () => {
    await openPage();
    fireEvent.click(more());
    fireEvent.click(screen.getByRole('button', { name: '衣柜 10' }));
    expect(footer()).toBe('已显示全部 10 条案例');
    fireEvent.click(screen.getByRole('button', { name: '厨房 90' }));
    expect(footer()).toBe('已显示 42 / 90 条案例');
    fireEvent.change(screen.getByRole('searchbox', { name: '搜索视频标题' }), {
      target: { value: '没有这个' },
    });
    expect(screen.getByText('没有找到匹配的视频')).toBeTruthy();
    expect(screen.getByText('换一个分类或关键词继续查看。')).toBeTruthy();
  });

  it('returns a remembered category that no longer has videos to "全部"', async () => {
    await openPage();
    fireEvent.click(screen.getByRole('button', { name: '衣柜 10' }));
    cleanup();
    loadCaseVideoPage.mockResolvedValue(page(hundred.slice(0, 90)));
    resetAsyncDataSnapshots();
    await openPage();
    expect(screen.getByRole('button', { name: '全部 90' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });

  it('plays the filtered list in the reel: keys, wheel, and focus back on the card', async () => {
    await openPage();
    const card = document.querySelector<HTMLElement>('[data-index="4"]')!;
    fireEvent.click(card);
    const dialog = screen.getByRole('dialog');
    const position = () => dialog.querySelector('.reel-player__position')?.textContent;
    expect(position()).toBe('厨房 · 05 / 100');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '关闭播放器' }));
    fireEvent.keyDown(document, { key: 'ArrowDown' });
    expect(position()).toBe('厨房 · 06 / 100');
    fireEvent.keyDown(document, { key: 'ArrowLeft' });
    fireEvent.keyDown(document, { key: 'ArrowLeft' });
    expect(position()).toBe('厨房 · 04 / 100');
    fireEvent.wheel(dialog, { deltaY: 10 });
    expect(position()).toBe('厨房 · 04 / 100');
    fireEvent.wheel(dialog, { deltaY: -40 });
    expect(position()).toBe('厨房 · 03 / 100');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(card);
  });

  it('shows the error with "重新同步" when no catalog could be read', async () => {
    loadCaseVideoPage.mockRejectedValue(new Error('远程目录暂时无法载入'));
    render(
      <MemoryRouter>
        <CaseVideosPage />
      </MemoryRouter>,
    );
    expect(await screen.findByText('案例视频暂时无法打开')).toBeTruthy();
    expect(screen.getByText('远程目录暂时无法载入')).toBeTruthy();
    loadCaseVideoPage.mockResolvedValue(page(hundred));
    fireEvent.click(screen.getByRole('button', { name: '重新同步' }));
    expect(await screen.findByRole('group', { name: '案例视频分类' })).toBeTruthy();
  });
});

describe('CaseReelPlayer', () => {
  const ten = hundred.slice(0, 10);
  const renderReel = (videos: CaseVideoItem[], onClose = () => undefined) => (
    <VideoDownloadProvider>
      <CaseReelPlayer
        videos={videos}
        startIndex={4}
        categoryTitles={new Map([['kitchen', '厨房']])}
        onClose={onClose}
      />
    </VideoDownloadProvider>
  );

  it('stays on its video when the list behind it changes', () => {
    const view = render(renderReel(ten));
    expect(screen.getByRole('heading').textContent).toBe('案例 4');
    view.rerender(renderReel([...ten].reverse()));
    expect(screen.getByRole('heading').textContent).toBe('案例 4');
    expect(document.querySelector('.reel-player__position')?.textContent).toBe('厨房 · 05 / 10');
  });

  it('treats a refused play() as paused and mounts no other element', async () => {
    play.mockRejectedValue(new DOMException('not allowed', 'NotAllowedError'));
    render(renderReel(ten));
    await act(async () => undefined);
    expect(screen.getByRole('button', { name: '播放' })).toBeTruthy();
    const video = document.querySelector('video');
    await act(async () => undefined);
    expect(document.querySelector('video')).toBe(video);
    expect(play).toHaveBeenCalledTimes(1);
  });

  it('offers "重新连接视频" after a playback error and mounts a fresh element for it', async () => {
    render(renderReel(ten));
    const first = document.querySelector('video')!;
    fireEvent.error(first);
    fireEvent.click(screen.getByRole('button', { name: '重新连接视频' }));
    const second = document.querySelector('video');
    expect(second).not.toBe(first);
    expect(second?.getAttribute('src')).toBe(first.getAttribute('src'));
    expect(screen.queryByRole('button', { name: '重新连接视频' })).toBeNull();
  });

  it('keeps the old backdrop until the next cover has loaded, and preloads the following cover', async () => {
    const covered = ten.map((video) => ({
      ...video,
      coverUrl: `https://cdn.velmo.test/velmo/videos/cases/covers/${video.id}.jpg`,
    }));
    render(renderReel(covered));
    const backdrop = () =>
      document.querySelector<HTMLElement>('.reel-player__backdrop')!.style.backgroundImage;
    expect(backdrop()).toContain('v4.jpg');
    expect(FakeImage.of(covered[5].coverUrl!)).not.toHaveLength(0);
    fireEvent.keyDown(document, { key: 'ArrowDown' });
    expect(backdrop()).toContain('v4.jpg');
    await act(async () => FakeImage.of(covered[5].coverUrl!).forEach((image) => image.onload?.()));
    expect(backdrop()).toContain('v5.jpg');
  });

  it('cycles Tab within its buttons and does not step with a single video', () => {
    render(renderReel(ten.slice(0, 1)));
    const close = screen.getByRole('button', { name: '关闭播放器' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(document, { key: 'Tab' });
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('.reel-player button')].filter(
      (button) => !button.disabled,
    );
    expect(document.activeElement).toBe(buttons[0]);
    fireEvent.keyDown(document, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(buttons[buttons.length - 1]);
    fireEvent.keyDown(document, { key: 'ArrowDown' });
    expect(document.querySelector('.reel-player__position')?.textContent).toBe('厨房 · 01 / 01');
  });
});
