import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { downloadImage, suggestedImageFilename } from './imageDownload';
import { VELMO_STATIC_ORIGIN } from './trustedUrls';
import { downloadVideo, suggestedVideoFilename } from './videoDownload';

type Listener = (payload: unknown) => void;
const bridge = vi.hoisted(() => ({
  present: true,
  listeners: new Map<string, Set<(payload: unknown) => void>>(),
  invoke: vi.fn<(command: string, args: Record<string, unknown>) => Promise<unknown>>(),
}));

vi.mock('./hostBridge', () => ({
  isDesktopBridgePresent: () => bridge.present,
  invoke: (command: string, args: Record<string, unknown>) => bridge.invoke(command, args),
  listen: async (event: string, listener: Listener) => {
    const set = bridge.listeners.get(event) ?? new Set<Listener>();
    bridge.listeners.set(event, set);
    set.add(listener);
    return () => set.delete(listener);
  },
}));

const emit = (event: string, payload: unknown) =>
  bridge.listeners.get(event)?.forEach((listener) => listener(payload));
const listening = (event: string) => bridge.listeners.get(event)?.size ?? 0;

const FILM = `${VELMO_STATIC_ORIGIN}/velmo/videos/brand/story/master.mp4`;
const ORIGINAL = `${VELMO_STATIC_ORIGIN}/velmo/picture-gallery/originals/p1.jpg`;
const DIGEST = 'ab'.repeat(32);

beforeEach(() => {
  bridge.present = true;
  bridge.listeners.clear();
  bridge.invoke.mockReset();
});
afterEach(() => vi.restoreAllMocks());

describe('downloadVideo', () => {
  it('forwards the reports of its own download only, and stops listening', async () => {
    const progress = vi.fn();
    bridge.invoke.mockImplementation(async (_command, args) => {
      emit('velmo-video-download-progress', {
        downloadId: 'video_other',
        downloadedBytes: 9,
        totalBytes: null,
        percentage: null,
      });
      emit('velmo-video-download-progress', {
        downloadId: args.downloadId,
        downloadedBytes: 0,
        totalBytes: null,
        percentage: null,
      });
      emit('velmo-video-download-progress', {
        downloadId: args.downloadId,
        downloadedBytes: 50,
        totalBytes: 100,
        percentage: 50,
      });
      return { cancelled: false, fileName: '品牌故事.mp4' };
    });
    const result = await downloadVideo({ url: FILM, title: '品牌故事', onProgress: progress });
    expect(result).toEqual({ cancelled: false, fileName: '品牌故事.mp4' });
    expect(progress.mock.calls).toEqual([
      [{ downloadedBytes: 0 }],
      [{ downloadedBytes: 50, totalBytes: 100, percentage: 50 }],
    ]);
    const [command, args] = bridge.invoke.mock.calls[0];
    expect(command).toBe('download_video');
    expect(args).toMatchObject({ url: FILM, suggestedFilename: '品牌故事.mp4' });
    expect(args.downloadId).toMatch(/^video_\d+_[0-9a-f]{32}$/u);
    expect(listening('velmo-video-download-progress')).toBe(0);
  });

  it('passes the host message through unchanged and stops listening', async () => {
    bridge.invoke.mockRejectedValue('视频服务器返回异常（404 Not Found）');
    await expect(downloadVideo({ url: FILM, title: 'x' })).rejects.toBe(
      '视频服务器返回异常（404 Not Found）',
    );
    expect(listening('velmo-video-download-progress')).toBe(0);
  });

  it('answers a cancelled dialog without a file name', async () => {
    bridge.invoke.mockResolvedValue({ cancelled: true, fileName: null });
    await expect(downloadVideo({ url: FILM, title: 'x' })).resolves.toEqual({ cancelled: true });
  });

  it.each([
    ['a live stream', 'https://hls.ys7cloud.test/openlive/a.m3u8'],
    ['a playlist on the CDN', `${VELMO_STATIC_ORIGIN}/velmo/videos/brand/a/index.m3u8`],
    ['a gallery picture', ORIGINAL],
  ])('refuses %s before the host is asked', async (_case, url) => {
    await expect(downloadVideo({ url, title: 'x' })).rejects.toMatchObject({
      code: 'untrusted_url',
      message: '仅支持保存品牌、案例与教学视频，实时直播不提供下载',
    });
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it('accepts a film under the public media folder', async () => {
    bridge.invoke.mockResolvedValue({ cancelled: true, fileName: null });
    const url = `${VELMO_STATIC_ORIGIN}/velmo/app-content/media/public/films/tour.mp4`;
    await downloadVideo({ url, title: 'x' });
    expect(bridge.invoke.mock.calls[0][1].url).toBe(url);
  });

  it('needs the desktop host', async () => {
    bridge.present = false;
    await expect(downloadVideo({ url: FILM, title: 'x' })).rejects.toMatchObject({
      code: 'service_unavailable',
      message: '请在维尔墨桌面客户端中下载视频',
    });
  });
});

describe('suggested names', () => {
  it.each([
    ['品牌故事', 'a.mp4', '品牌故事.mp4'],
    ['\\/:*?"<>|', 'a.mp4', '维尔墨视频.mp4'],
    ['Ｔｏｕｒ ２０２６...  ', 'a.MOV', 'Tour 2026.mov'],
    ['  line\u0001break  ', 'a.webm', 'linebreak.webm'],
    ['长'.repeat(90), 'a.m4v', `${'长'.repeat(80)}.m4v`],
  ])('video %j from %s', (title, file, expected) => {
    const url = new URL(`${VELMO_STATIC_ORIGIN}/velmo/videos/brand/${file}`);
    expect(suggestedVideoFilename(title, url)).toBe(expected);
  });

  it.each([
    ['客厅', 'p-001', 'p1.png', '客厅-p-001.png'],
    ['', '', 'p1.jpg', '维尔墨展厅图片.jpg'],
    ['客'.repeat(80), 'x'.repeat(40), 'p1.webp', `${'客'.repeat(72)}-${'x'.repeat(28)}.webp`],
  ])('picture %j %j from %s', (title, sourceId, file, expected) => {
    const url = new URL(`${VELMO_STATIC_ORIGIN}/velmo/picture-gallery/originals/${file}`);
    expect(suggestedImageFilename(title, sourceId, url)).toBe(expected);
  });
});

describe('downloadImage', () => {
  const options = { url: ORIGINAL, title: '客厅', sourceId: 'p1', sha256: DIGEST };

  it('invokes the host with the digest and forwards its reports', async () => {
    const progress = vi.fn();
    bridge.invoke.mockImplementation(async (_command, args) => {
      emit('velmo-image-download-progress', {
        downloadId: args.downloadId,
        downloadedBytes: 10,
        totalBytes: 40,
        percentage: 25,
      });
      return { cancelled: false, fileName: '客厅-p1.jpg' };
    });
    await expect(downloadImage({ ...options, onProgress: progress })).resolves.toEqual({
      cancelled: false,
      fileName: '客厅-p1.jpg',
    });
    expect(progress).toHaveBeenCalledWith({ downloadedBytes: 10, totalBytes: 40, percentage: 25 });
    const [command, args] = bridge.invoke.mock.calls[0];
    expect(command).toBe('download_image');
    expect(args).toMatchObject({ url: ORIGINAL, expectedSha256: DIGEST });
    expect(args.downloadId).toMatch(/^image_\d+_[0-9a-f]{32}$/u);
  });

  it.each([
    ['a resize query', `${ORIGINAL}?x-oss-process=image/resize,w_960`, DIGEST, 'untrusted_url'],
    ['an empty query', `${ORIGINAL}?`, DIGEST, 'untrusted_url'],
    ['a film', FILM, DIGEST, 'untrusted_url'],
    ['an upper-case digest', ORIGINAL, DIGEST.toUpperCase(), 'invalid_response'],
    ['a short digest', ORIGINAL, 'ab', 'invalid_response'],
  ])('refuses %s', async (_case, url, sha256, code) => {
    await expect(downloadImage({ ...options, url, sha256 })).rejects.toMatchObject({ code });
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it('leaves a percent-encoded path to the host', async () => {
    bridge.invoke.mockRejectedValue('仅支持保存智慧展厅中的维尔墨原图');
    const url = `${VELMO_STATIC_ORIGIN}/velmo/picture-gallery/originals/%E5%AE%A2.jpg`;
    await expect(downloadImage({ ...options, url })).rejects.toBe(
      '仅支持保存智慧展厅中的维尔墨原图',
    );
    expect(bridge.invoke).toHaveBeenCalledOnce();
  });
});
