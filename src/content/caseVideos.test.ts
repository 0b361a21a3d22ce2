import { beforeEach, describe, expect, it, vi } from 'vitest';

import { CASES, caseVideo } from '../components/media/caseVideoFixtures';
import type { CaseVideoCatalog } from '../services/remoteCatalog';
import { loadCaseVideoPage } from './caseVideos';

const load = vi.hoisted(() => vi.fn());
vi.mock('../services/remoteCatalog', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services/remoteCatalog')>()),
  getVelmoCatalogRepositories: () => ({ caseVideos: { load } }),
}));
const readContentFile = vi.hoisted(() => vi.fn());
vi.mock('./content', () => ({ readContentFile }));

const remote: CaseVideoCatalog = {
  schemaVersion: 2,
  categories: [{ id: 'kitchen', title: '厨房', sourceOrder: 0 }],
  videos: [caseVideo('r1'), caseVideo('r2', { videoUrl: `${CASES}f2.mp4` })],
};

const carriedFile = {
  caseCategories: [
    {
      id: 'kitchen',
      title: '厨房(本地)',
      subtitle: '',
      category: 'CASE',
      sourceOrder: 0,
      icon: 'K',
    },
    { id: 'study', title: '书房', subtitle: '', category: 'CASE', sourceOrder: 1, icon: 'S' },
  ],
  caseFallbackVideos: [
    {
      id: 'f1',
      title: '本地一',
      categoryId: 'study',
      videoUrl: `${CASES}f1.mp4`,
      coverUrl: null,
      sourceOrder: 0,
    },
    {
      id: 'f2',
      title: '本地二',
      categoryId: 'study',
      videoUrl: `${CASES}f2.mp4`,
      coverUrl: null,
      sourceOrder: 1,
    },
    // Outside the case video folder: dropped like a remote row would be.
    {
      id: 'f3',
      title: '外链',
      categoryId: 'study',
      videoUrl: 'https://evil.test/velmo/videos/cases/f3.mp4',
      sourceOrder: 2,
    },
    {
      id: 'f4',
      title: '品牌片',
      categoryId: 'study',
      videoUrl: 'https://cdn.velmo.test/velmo/videos/brand/x/master.mp4',
      sourceOrder: 3,
    },
  ],
};

beforeEach(() => {
  load.mockReset();
  readContentFile.mockReset();
  readContentFile.mockResolvedValue(carriedFile);
});

describe('loadCaseVideoPage', () => {
  it('uses a catalog of the content module as it comes', async () => {
    load.mockResolvedValue({ data: remote, source: 'network', managed: true });
    await expect(loadCaseVideoPage({ forceRefresh: true })).resolves.toEqual({
      catalog: remote,
      source: 'network',
    });
    expect(load).toHaveBeenCalledWith({ forceRefresh: true });
    expect(readContentFile).not.toHaveBeenCalled();
  });

  it('merges the CDN catalog with the carried rows that pass the address rules', async () => {
    load.mockResolvedValue({ data: remote, source: 'cache', managed: false });
    const { catalog, source } = await loadCaseVideoPage();
    expect(source).toBe('cache');
    expect(catalog.videos.map((video) => video.id)).toEqual(['r1', 'r2', 'f1']);
    expect(catalog.categories.map((category) => category.title)).toEqual(['厨房', '书房']);
    expect(catalog.videos[2]).not.toHaveProperty('coverUrl');
  });

  it('shows the remote catalog alone when the carried file fails', async () => {
    load.mockResolvedValue({ data: remote, source: 'network', managed: false });
    readContentFile.mockRejectedValue(new Error('内容载入失败（404）'));
    const { catalog } = await loadCaseVideoPage();
    expect(catalog.videos.map((video) => video.id)).toEqual(['r1', 'r2']);
  });

  it('shows the carried catalog alone, as a stale copy, when the remote one fails', async () => {
    load.mockRejectedValue(new Error('远程目录暂时无法载入'));
    const { catalog, source } = await loadCaseVideoPage();
    expect(catalog.videos.map((video) => video.id)).toEqual(['f1', 'f2']);
    expect(source).toBe('stale-cache');
  });

  it('reports the remote failure when neither catalog has a video', async () => {
    load.mockRejectedValue(new Error('远程目录暂时无法载入'));
    readContentFile.mockResolvedValue({ caseCategories: [], caseFallbackVideos: [] });
    await expect(loadCaseVideoPage()).rejects.toThrow('远程目录暂时无法载入');
  });
});
