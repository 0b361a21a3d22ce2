// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { VideoDownloadProvider } from '../app/VideoDownloadProvider';
import { BUILT_IN_AI_TUTORIAL_CATALOG, type AiTutorialCatalog } from '../data/aiTutorials';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { clearPageMemory } from '../hooks/usePageState';
import { signInForTests } from '../services/testing/fakeSession';
import { AiTutorialsPage } from './AiTutorialsPage';

const loadAiTutorialCatalog = vi.hoisted(() => vi.fn());
vi.mock('../data/aiTutorials', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../data/aiTutorials')>()),
  loadAiTutorialCatalog,
}));

const withTags: AiTutorialCatalog = {
  ...BUILT_IN_AI_TUTORIAL_CATALOG,
  categories: [
    ...BUILT_IN_AI_TUTORIAL_CATALOG.categories,
    { id: 'empty', title: '空主题', sourceOrder: 3 },
  ],
  videos: BUILT_IN_AI_TUTORIAL_CATALOG.videos.map((video, index) =>
    index === 1 ? { ...video, tags: ['一', '二', '三', '四'] } : video,
  ),
};

beforeEach(() => {
  signInForTests();
  resetAsyncDataSnapshots();
  clearPageMemory();
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  loadAiTutorialCatalog.mockResolvedValue({ catalog: withTags, source: 'network' });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function openPage() {
  render(
    <MemoryRouter>
      <VideoDownloadProvider>
        <AiTutorialsPage />
      </VideoDownloadProvider>
    </MemoryRouter>,
  );
  return screen.findByRole('list', { name: 'AI 教学课程' });
}

const filters = () => within(screen.getByRole('region', { name: '课程筛选' }));

describe('AiTutorialsPage', () => {
  it('shows the courses with duration, topic, position and at most three tags', async () => {
    const list = await openPage();
    const cards = within(list).getAllByRole('listitem');
    expect(cards).toHaveLength(2);
    expect(cards[0].textContent).toContain('0:38');
    expect(cards[0].textContent).toContain('奥设计');
    expect(cards[1].textContent).toContain('2:05');
    expect(cards[1].textContent).toContain('02');
    expect(
      [...cards[1].querySelectorAll('.course-card__tag')].map((tag) => tag.textContent),
    ).toEqual(['一', '二', '三']);
    expect(
      within(screen.getByRole('region', { name: '课程概览' })).getByText('课程目录就绪'),
    ).toBeTruthy();
  });

  it.each([
    ['fallback', '离线课程可用'],
    ['cache', '课程目录就绪'],
  ])('reads the source %s as %s', async (source, status) => {
    loadAiTutorialCatalog.mockResolvedValue({ catalog: withTags, source });
    await openPage();
    expect(screen.getByText(status)).toBeTruthy();
  });

  it('filters by topic, says when a topic is empty, and forgets a topic that went away', async () => {
    await openPage();
    fireEvent.click(filters().getByRole('button', { name: '通用技巧' }));
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    fireEvent.click(filters().getByRole('button', { name: '空主题' }));
    expect(screen.getByText('当前主题暂无课程')).toBeTruthy();
    cleanup();
    resetAsyncDataSnapshots();
    loadAiTutorialCatalog.mockResolvedValue({
      catalog: BUILT_IN_AI_TUTORIAL_CATALOG,
      source: 'fallback',
    });
    await openPage();
    expect(filters().getByRole('button', { name: '全部' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    expect(screen.getAllByRole('listitem')).toHaveLength(2);
  });

  it('plays a course in its dialog and closes on the backdrop, not on the dialog', async () => {
    await openPage();
    fireEvent.click(screen.getByRole('button', { name: /AI 交互式方案汇报/ }));
    const dialog = screen.getByRole('dialog', { name: '播放课程：AI 交互式方案汇报' });
    const video = dialog.querySelector('video')!;
    expect(video.hasAttribute('controls')).toBe(true);
    expect(video.getAttribute('preload')).toBe('metadata');
    expect(video.getAttribute('poster')).toContain('ai-interactive-presentation/poster.jpg');
    expect(dialog.textContent).toContain('720 × 1280');
    expect(dialog.textContent).toContain('四');
    expect(
      within(dialog).getByRole('button', { name: '下载视频：AI 交互式方案汇报' }).textContent,
    ).toBe('下载视频');
    fireEvent.click(dialog);
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.click(dialog.parentElement!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('replaces a failed video with its notice until another course opens', async () => {
    await openPage();
    fireEvent.click(screen.getByRole('button', { name: /AI 交互式方案汇报/ }));
    fireEvent.error(screen.getByRole('dialog').querySelector('video')!);
    expect(screen.getByText('视频暂时无法播放')).toBeTruthy();
    expect(screen.getByText('请检查网络后重新打开课程。')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '关闭课程' }));
    fireEvent.click(screen.getByRole('button', { name: /AI 快速出图/ }));
    expect(screen.getByRole('dialog').querySelector('video')).not.toBeNull();
  });

  it('shows the error panel with a retry when no catalog is available', async () => {
    loadAiTutorialCatalog.mockRejectedValue(new Error('boom'));
    render(
      <MemoryRouter>
        <AiTutorialsPage />
      </MemoryRouter>,
    );
    expect(await screen.findByText('课程目录暂时不可用')).toBeTruthy();
    expect(screen.getByText('正在准备课程')).toBeTruthy();
    loadAiTutorialCatalog.mockResolvedValue({ catalog: withTags, source: 'network' });
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(await screen.findByRole('list', { name: 'AI 教学课程' })).toBeTruthy();
  });
});
