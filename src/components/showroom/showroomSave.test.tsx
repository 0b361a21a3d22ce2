// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, test, vi } from 'vitest';

import {
  emitHostEvent,
  fakeHostBridge,
  resetFakeHostBridge,
} from '../../services/testing/fakeHostBridge';
import { galleryItem } from '../media/showroomFixtures';
import {
  FAILURE_NOTICE_MS,
  IDLE_SAVE,
  saveButtonLabel,
  saveFailureText,
  saveNotice,
  saveProgressText,
  SUCCESS_NOTICE_MS,
  useShowroomSave,
  type SaveState,
} from './showroomSave';

vi.mock(
  '../../services/hostBridge',
  async () => (await import('../../services/testing/fakeHostBridge')).fakeHostBridge,
);

/** One host call the test answers later, as the native save would. */
function pendingHostCall() {
  let answer!: (value: unknown) => void;
  let refuse!: (error: unknown) => void;
  let args: Record<string, unknown> = {};
  fakeHostBridge.invoke.mockImplementationOnce((_command, given) => {
    args = given ?? {};
    return new Promise((resolve, reject) => {
      answer = resolve;
      refuse = reject;
    });
  });
  const progress = (downloadedBytes: number, totalBytes: number | null) =>
    act(() =>
      emitHostEvent('velmo-image-download-progress', {
        downloadId: args.downloadId,
        downloadedBytes,
        totalBytes,
        percentage: totalBytes === null ? null : (downloadedBytes / totalBytes) * 100,
      }),
    );
  return {
    progress,
    answer: (value: unknown) => act(async () => answer(value)),
    refuse: (error: unknown) => act(async () => refuse(error)),
    args: () => args,
  };
}

const item = galleryItem('p7', 'c1', { title: '客厅 · 木门', sourceId: '' });

beforeEach(() => {
  resetFakeHostBridge();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function startSave() {
  const host = pendingHostCall();
  const view = renderHook(() => useShowroomSave());
  act(() => void view.result.current.save(item));
  await vi.waitFor(() => expect(fakeHostBridge.invoke).toHaveBeenCalled());
  return { host, view };
}

describe('saving an original', () => {
  it('goes from choosing through downloading to succeeded with the file name', async () => {
    const { host, view } = await startSave();
    expect(view.result.current.state).toMatchObject({ phase: 'choosing', itemId: 'p7' });
    expect(host.args()).toMatchObject({
      url: item.originalUrl,
      expectedSha256: item.sha256,
      suggestedFilename: '客厅 · 木门-p7.jpg',
    });
    host.progress(512, 2048);
    expect(view.result.current.state.phase).toBe('downloading');
    expect(saveButtonLabel(view.result.current.state, 'p7')).toBe('25%');
    await host.answer({ cancelled: false, fileName: '客厅 · 木门-p7.jpg' });
    expect(view.result.current.state).toMatchObject({
      phase: 'succeeded',
      fileName: '客厅 · 木门-p7.jpg',
    });
  });

  it('returns to idle without a notice when the dialog is cancelled', async () => {
    const { host, view } = await startSave();
    await host.answer({ cancelled: true, fileName: null });
    expect(view.result.current.state).toEqual(IDLE_SAVE);
    expect(saveNotice(view.result.current.state)).toBeNull();
  });

  test.for([
    ['a wrong digest', '图片完整性校验失败，请重新下载'],
    ['a cut body', '图片下载不完整，请重新下载'],
    ['a busy host', '已有图片正在保存，请稍候'],
  ])('fails with the host message on %s', async ([, message]) => {
    const { host, view } = await startSave();
    host.progress(100, null);
    await host.refuse(message);
    expect(view.result.current.state).toMatchObject({ phase: 'failed', error: message });
    expect(saveNotice(view.result.current.state)).toEqual({
      headline: '图片保存失败',
      detail: message,
      assertive: true,
    });
  });

  it('refuses a second save while the first is choosing or downloading', async () => {
    const { host, view } = await startSave();
    act(() => void view.result.current.save(galleryItem('other', 'c1')));
    expect(view.result.current.state).toMatchObject({ phase: 'choosing', itemId: 'p7' });
    host.progress(1, 10);
    act(() => void view.result.current.save(galleryItem('other', 'c1')));
    expect(view.result.current.state).toMatchObject({ phase: 'downloading', itemId: 'p7' });
    expect(saveButtonLabel(view.result.current.state, 'other')).toBe('保存中');
    await host.answer({ cancelled: false, fileName: 'a.jpg' });
    expect(fakeHostBridge.invoke).toHaveBeenCalledTimes(1);
    pendingHostCall();
    act(() => void view.result.current.save(galleryItem('other', 'c1')));
    expect(view.result.current.state).toMatchObject({ phase: 'choosing', itemId: 'other' });
    await vi.waitFor(() => expect(fakeHostBridge.invoke).toHaveBeenCalledTimes(2));
  });

  it('closes the success notice after 6 s and the failure notice after 8 s', async () => {
    vi.useFakeTimers();
    const first = await startSave();
    await first.host.answer({ cancelled: false, fileName: 'a.jpg' });
    act(() => vi.advanceTimersByTime(SUCCESS_NOTICE_MS - 10));
    expect(first.view.result.current.state.phase).toBe('succeeded');
    act(() => vi.advanceTimersByTime(20));
    expect(first.view.result.current.state.phase).toBe('idle');

    const second = pendingHostCall();
    act(() => void first.view.result.current.save(item));
    await vi.waitFor(() => expect(fakeHostBridge.invoke).toHaveBeenCalledTimes(2));
    await second.refuse(new Error(' '));
    expect(first.view.result.current.state.error).toBe(
      '图片保存失败，请检查网络、磁盘空间或目标文件夹权限后重试',
    );
    act(() => vi.advanceTimersByTime(FAILURE_NOTICE_MS - 10));
    expect(first.view.result.current.state.phase).toBe('failed');
    act(() => vi.advanceTimersByTime(20));
    expect(first.view.result.current.state.phase).toBe('idle');
  });

  it('fails in the service, before any host call, outside the desktop host rules', async () => {
    const view = renderHook(() => useShowroomSave());
    await act(() => view.result.current.save({ ...item, sha256: 'not-a-digest' }));
    expect(fakeHostBridge.invoke).not.toHaveBeenCalled();
    expect(view.result.current.state).toMatchObject({
      phase: 'failed',
      error: '图片完整性信息无效',
    });
  });
});

test.for<{ thrown: unknown; expected: string }>([
  { thrown: '图片连接失败：timeout', expected: '图片连接失败：timeout' },
  { thrown: new Error('图片服务器返回异常（503）'), expected: '图片服务器返回异常（503）' },
  { thrown: '', expected: '图片保存失败，请检查网络、磁盘空间或目标文件夹权限后重试' },
  {
    thrown: { message: 'x' },
    expected: '图片保存失败，请检查网络、磁盘空间或目标文件夹权限后重试',
  },
])('failure text of $thrown', ({ thrown, expected }) => {
  expect(saveFailureText(thrown)).toBe(expected);
});

test.for<{ progress: SaveState['progress']; expected: string }>([
  { progress: { downloadedBytes: 10, totalBytes: 40, percentage: 24.6 }, expected: '正在保存 25%' },
  { progress: { downloadedBytes: 3_250_000 }, expected: '正在保存 3.1 MB' },
  { progress: { downloadedBytes: 0 }, expected: '正在保存原图' },
  { progress: null, expected: '正在保存原图' },
])('progress text $expected', ({ progress, expected }) => {
  expect(saveProgressText(progress)).toBe(expected);
});

it('labels the button by phase and item', () => {
  const choosing: SaveState = { ...IDLE_SAVE, phase: 'choosing', itemId: 'a' };
  const downloading: SaveState = {
    ...choosing,
    phase: 'downloading',
    progress: { downloadedBytes: 9 },
  };
  expect(saveButtonLabel(IDLE_SAVE, 'a')).toBe('保存原图');
  expect(saveButtonLabel(choosing, 'a')).toBe('选择位置');
  expect(saveButtonLabel(downloading, 'a')).toBe('保存中');
  expect(saveButtonLabel(choosing, 'b')).toBe('保存中');
  expect(saveButtonLabel({ ...choosing, phase: 'failed' }, 'a')).toBe('保存原图');
});
