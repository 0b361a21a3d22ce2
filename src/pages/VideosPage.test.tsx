// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { VideoDownloadProvider } from '../app/VideoDownloadProvider';
import type { ManagedVideo, VideosContent } from '../content/managedContent';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { signInForTests } from '../services/testing/fakeSession';
import { VideosPage } from './VideosPage';

const loadVideos = vi.hoisted(() => vi.fn());
vi.mock('../content/content', () => ({ loadVideos }));

const BRAND = 'https://cdn.velmo.test/velmo/videos/brand/';

function film(id: string, overrides: Partial<ManagedVideo> = {}): ManagedVideo {
  return {
    id,
    title: `影片 ${id}`,
    subtitle: `关于 ${id}`,
    categoryId: 'brand',
    coverUrl: null,
    coverResource: null,
    duration: '01:12',
    videoUrl: `${BRAND}${id}/master.mp4`,
    sourceOrder: 0,
    ...overrides,
  };
}

const content: VideosContent = {
  brandVideos: [
    film('park', { sourceOrder: 2, coverResource: 'velmo_video_industrial_park_cover' }),
    film('hero', { sourceOrder: 0, coverResource: 'velmo_hero' }),
    film('remote', {
      sourceOrder: 1,
      coverUrl: `${BRAND}remote/cover.jpg`,
      coverResource: 'velmo_hero',
    }),
    film('unknown', { sourceOrder: 3, coverResource: 'not_in_the_table' }),
    film('partner', {
      sourceOrder: 4,
      coverResource: 'hestral_interview_cover',
      duration: '品牌影片',
    }),
  ],
  caseFallbackVideos: [],
};

const play = vi.fn<() => Promise<void>>();

beforeEach(() => {
  signInForTests();
  resetAsyncDataSnapshots();
  play.mockReset();
  play.mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(play);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'paused', 'get').mockReturnValue(false);
  loadVideos.mockResolvedValue(content);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function openPage() {
  render(
    <MemoryRouter>
      <VideoDownloadProvider>
        <VideosPage />
      </VideoDownloadProvider>
    </MemoryRouter>,
  );
  return screen.findByRole('list', { name: '品牌影片' });
}

describe('VideosPage', () => {
  it('lists the films by sourceOrder, the first featured, with their covers', async () => {
    const grid = await openPage();
    const cards = within(grid).getAllByRole('listitem');
    expect(cards.map((card) => card.querySelector('.film-card__title')?.textContent)).toEqual([
      '影片 hero',
      '影片 remote',
      '影片 park',
      '影片 unknown',
      '影片 partner',
    ]);
    expect(cards[0].className).toContain('film-card--featured');
    expect(cards[1].className).not.toContain('featured');
    expect(cards.map((card) => card.querySelector('img')?.getAttribute('src'))).toEqual([
      '/assets/brand/velmo-hero.jpg',
      `${BRAND}remote/cover.jpg`,
      '/assets/video/industrial-park.jpg',
      '/assets/brand/velmo-hero.jpg',
      '/assets/video/hestral-interview.jpg',
    ]);
    expect(cards.map((card) => card.querySelector('img')?.getAttribute('loading'))).toEqual([
      'eager',
      'eager',
      'eager',
      'lazy',
      'lazy',
    ]);
    expect(cards[4].textContent).toContain('FILM 05');
    expect(cards[4].textContent).toContain('品牌影片');
    expect(document.querySelector('.videos-header__count')?.textContent).toBe('05 部精选影片');
  });

  it('plays a film at once with sound and toggles it with Space and the controls', async () => {
    await openPage();
    fireEvent.click(screen.getByRole('button', { name: /影片 park/ }));
    const dialog = screen.getByRole('dialog', { name: '播放影片：影片 park' });
    const video = dialog.querySelector('video')!;
    expect(video.getAttribute('src')).toBe(`${BRAND}park/master.mp4`);
    expect(video.getAttribute('poster')).toBe('/assets/video/industrial-park.jpg');
    expect(video.muted).toBe(false);
    expect(play).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: '关闭视频' }));
    expect(dialog.querySelector('.film-player__stage')?.getAttribute('data-ready')).toBe('false');
    fireEvent.loadedData(video);
    expect(dialog.querySelector('.film-player__stage')?.getAttribute('data-ready')).toBe('true');

    const space = fireEvent.keyDown(document, { key: ' ' });
    expect(space).toBe(false);
    expect(within(dialog).getByRole('button', { name: '播放' })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: '静音' }));
    expect(video.muted).toBe(true);
    expect(within(dialog).getByRole('button', { name: '打开声音' })).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: '下载视频：影片 park' })).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows "播放" when the engine refuses to start, without mounting another element', async () => {
    play.mockRejectedValue(new DOMException('not allowed', 'NotAllowedError'));
    await openPage();
    fireEvent.click(screen.getByRole('button', { name: /影片 hero/ }));
    const video = document.querySelector('video');
    await act(async () => undefined);
    expect(screen.getByRole('button', { name: '播放' })).toBeTruthy();
    expect(document.querySelector('video')).toBe(video);
    expect(play).toHaveBeenCalledTimes(1);
  });

  it('offers a fresh element for the same film after a playback error', async () => {
    await openPage();
    fireEvent.click(screen.getByRole('button', { name: /影片 hero/ }));
    const first = document.querySelector('video')!;
    fireEvent.loadedData(first);
    fireEvent.error(first);
    fireEvent.click(screen.getByRole('button', { name: '视频连接中断，重新播放' }));
    const second = document.querySelector('video')!;
    expect(second).not.toBe(first);
    expect(second.getAttribute('src')).toBe(first.getAttribute('src'));
    expect(document.querySelector('.film-player__stage')?.getAttribute('data-ready')).toBe('false');
    expect(play).toHaveBeenCalledTimes(2);
  });

  it('shows an empty grid with the error and its retry when nothing loads', async () => {
    loadVideos.mockRejectedValue(new Error('内容载入失败'));
    render(
      <MemoryRouter>
        <VideosPage />
      </MemoryRouter>,
    );
    expect(await screen.findByText('内容暂时无法更新')).toBeTruthy();
    expect(document.querySelector('.videos-header__count')).toBeNull();
    loadVideos.mockResolvedValue(content);
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(await screen.findByRole('list', { name: '品牌影片' })).toBeTruthy();
    expect(await screen.findByText('影片 hero')).toBeTruthy();
  });
});
