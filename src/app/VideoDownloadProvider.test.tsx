// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { DownloadVideoOptions, VideoDownloadResult } from '../services/videoDownload';
import { VideoDownloadButton, VideoDownloadProvider } from './VideoDownloadProvider';

type Pending = {
  options: DownloadVideoOptions;
  resolve(result: VideoDownloadResult): void;
  reject(reason: unknown): void;
};
const calls: Pending[] = [];
vi.mock('../services/videoDownload', () => ({
  downloadVideo: (options: DownloadVideoOptions) =>
    new Promise<VideoDownloadResult>((resolve, reject) => {
      calls.push({ options, resolve, reject });
    }),
}));

const FILM_A = 'https://cdn.velmo.test/velmo/videos/brand/a.mp4';
const FILM_B = 'https://cdn.velmo.test/velmo/videos/cases/b.mp4';

function renderButtons() {
  render(
    <VideoDownloadProvider>
      <VideoDownloadButton url={FILM_A} title="品牌故事" variant="label" />
      <VideoDownloadButton url={FILM_B} title="案例" className="extra" />
    </VideoDownloadProvider>,
  );
  return screen.getAllByRole('button') as HTMLButtonElement[];
}

const notice = () => document.querySelector('.video-download-toast');

beforeEach(() => {
  calls.length = 0;
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('VideoDownloadProvider', () => {
  it('walks from choosing through progress to saved, then closes itself', async () => {
    const [first, second] = renderButtons();
    fireEvent.click(first);
    expect(first.textContent).toBe('选择保存位置');
    expect(notice()?.className).toBe('video-download-toast is-choosing');
    expect(notice()?.textContent).toContain('请选择保存位置');
    expect(second.disabled).toBe(true);
    expect(second.getAttribute('aria-label')).toBe('已有视频正在下载：案例');
    expect(second.className).toBe('video-download-button is-icon extra');

    act(() =>
      calls[0].options.onProgress?.({ downloadedBytes: 5, totalBytes: 10, percentage: 49.6 }),
    );
    expect(first.textContent).toBe('正在下载 50%');
    expect(notice()?.textContent).toContain('请保持客户端运行，下载完成后会自动保存');
    act(() => calls[0].options.onProgress?.({ downloadedBytes: 3 * 1024 * 1024 + 1 }));
    expect(first.textContent).toBe('正在下载 3.0 MB');

    fireEvent.click(second); // disabled: ignored
    await act(async () => calls[0].resolve({ cancelled: false, fileName: '品牌故事.mp4' }));
    expect(calls).toHaveLength(1);
    expect(screen.getByRole('status').textContent).toContain('视频已保存品牌故事.mp4');
    expect(first.disabled).toBe(false);
    expect(first.textContent).toBe('下载视频');

    act(() => vi.advanceTimersByTime(5_999));
    expect(notice()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(notice()).toBeNull();
  });

  it('returns to idle without a notice when the dialog is cancelled', async () => {
    const [first] = renderButtons();
    fireEvent.click(first);
    await act(async () => calls[0].resolve({ cancelled: true }));
    expect(notice()).toBeNull();
    expect(first.disabled).toBe(false);
  });

  it.each([
    ['the host text', '视频下载中断：timeout', '视频下载中断：timeout'],
    [
      'an error message',
      new Error('请在维尔墨桌面客户端中下载视频'),
      '请在维尔墨桌面客户端中下载视频',
    ],
    ['anything else', undefined, '视频保存失败，请检查网络后重试'],
  ])('shows a failure from %s as an alert that can be closed', async (_case, reason, text) => {
    const [first] = renderButtons();
    fireEvent.click(first);
    await act(async () => calls[0].reject(reason));
    const alert = screen.getByRole('alert');
    expect(alert.className).toBe('video-download-toast is-failed');
    expect(alert.textContent).toContain(`视频保存失败${text}`);
    fireEvent.click(screen.getByRole('button', { name: '关闭下载提示' }));
    expect(notice()).toBeNull();
  });

  it('starts a new download after one has finished, keeping the new notice', async () => {
    const [first, second] = renderButtons();
    fireEvent.click(first);
    await act(async () => calls[0].resolve({ cancelled: false }));
    expect(notice()?.textContent).toContain('品牌故事'); // no file name: the title
    fireEvent.click(second);
    act(() => vi.advanceTimersByTime(6_000));
    expect(notice()?.className).toBe('video-download-toast is-choosing');
  });

  it('refuses a button outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<VideoDownloadButton url={FILM_A} title="x" />)).toThrow(
      'VideoDownloadButton must be used inside VideoDownloadProvider',
    );
  });
});
