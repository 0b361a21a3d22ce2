/**
 * Saving the original of the picture on the stage: the phases of one save (one at a time), the
 * texts of the button and the notice, and the hook that drives `downloadImage`.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

import type { CaseGalleryItem } from '../../services/remoteCatalog';
import { downloadImage, type ImageDownloadProgress } from '../../services/imageDownload';

export type SavePhase = 'idle' | 'choosing' | 'downloading' | 'succeeded' | 'failed';

export interface SaveState {
  readonly phase: SavePhase;
  readonly itemId: string | null;
  readonly title: string;
  readonly fileName: string | null;
  readonly progress: ImageDownloadProgress | null;
  readonly error: string;
}

export const IDLE_SAVE: SaveState = {
  phase: 'idle',
  itemId: null,
  title: '',
  fileName: null,
  progress: null,
  error: '',
};

export const SUCCESS_NOTICE_MS = 6_000;
export const FAILURE_NOTICE_MS = 8_000;
const FAILURE_FALLBACK = '图片保存失败，请检查网络、磁盘空间或目标文件夹权限后重试';

export const isSaveRunning = (state: SaveState) =>
  state.phase === 'choosing' || state.phase === 'downloading';

/** The thrown text itself, else the error's message, else the general advice. */
export function saveFailureText(thrown: unknown): string {
  if (typeof thrown === 'string' && thrown !== '') return thrown;
  if (thrown instanceof Error && thrown.message.trim() !== '') return thrown.message;
  return FAILURE_FALLBACK;
}

export function saveProgressText(progress: ImageDownloadProgress | null): string {
  if (progress?.percentage !== undefined) return `正在保存 ${Math.round(progress.percentage)}%`;
  if (progress !== null && progress.downloadedBytes > 0) {
    return `正在保存 ${(progress.downloadedBytes / 1024 / 1024).toFixed(1)} MB`;
  }
  return '正在保存原图';
}

export function saveButtonLabel(state: SaveState, itemId: string | null): string {
  if (!isSaveRunning(state)) return '保存原图';
  if (state.itemId !== itemId) return '保存中';
  if (state.phase === 'choosing') return '选择位置';
  const percentage = state.progress?.percentage;
  return percentage === undefined ? '保存中' : `${Math.round(percentage)}%`;
}

export interface SaveNotice {
  readonly headline: string;
  readonly detail: string;
  readonly assertive: boolean;
}

export function saveNotice(state: SaveState): SaveNotice | null {
  switch (state.phase) {
    case 'idle':
      return null;
    case 'choosing':
      return { headline: '请选择保存位置', detail: state.title, assertive: false };
    case 'downloading':
      return {
        headline: saveProgressText(state.progress),
        detail: '正在校验并保存原始分辨率图片',
        assertive: false,
      };
    case 'succeeded':
      return { headline: '图片已保存', detail: state.fileName ?? state.title, assertive: false };
    case 'failed':
      return { headline: '图片保存失败', detail: state.error, assertive: true };
  }
}

/** One save at a time; a finished save's notice closes itself unless another save began. */
export function useShowroomSave() {
  const [state, setState] = useState<SaveState>(IDLE_SAVE);
  const running = useRef(false);
  const mounted = useRef(true);
  const saves = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (state.phase !== 'succeeded' && state.phase !== 'failed') return undefined;
    const shown = state;
    const timer = setTimeout(
      () => setState((current) => (current === shown ? IDLE_SAVE : current)),
      state.phase === 'succeeded' ? SUCCESS_NOTICE_MS : FAILURE_NOTICE_MS,
    );
    return () => clearTimeout(timer);
  }, [state]);

  const save = useCallback(async (item: CaseGalleryItem): Promise<void> => {
    if (running.current) return;
    running.current = true;
    const save = ++saves.current;
    const started: SaveState = {
      ...IDLE_SAVE,
      phase: 'choosing',
      itemId: item.id,
      title: item.title,
    };
    setState(started);
    const update = (next: (current: SaveState) => SaveState) => {
      if (mounted.current && saves.current === save) setState(next);
    };
    try {
      const result = await downloadImage({
        url: item.originalUrl,
        title: item.title,
        sourceId: item.sourceId || item.id,
        sha256: item.sha256,
        onProgress: (progress) =>
          update((current) =>
            isSaveRunning(current) ? { ...current, phase: 'downloading', progress } : current,
          ),
      });
      update((current) =>
        result.cancelled
          ? IDLE_SAVE
          : { ...current, phase: 'succeeded', fileName: result.fileName ?? null },
      );
    } catch (error) {
      update((current) => ({ ...current, phase: 'failed', error: saveFailureText(error) }));
    } finally {
      running.current = false;
    }
  }, []);

  const dismiss = useCallback(() => {
    setState((current) => (isSaveRunning(current) ? current : IDLE_SAVE));
  }, []);

  return { state, save, dismiss };
}
