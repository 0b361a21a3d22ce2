/**
 * The application-wide video download: one at a time, started by any `VideoDownloadButton`,
 * shown in a small notice until it is saved, failed or dismissed.
 */
import { AlertCircle, CheckCircle2, Download, LoaderCircle, X } from 'lucide-react';
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';

import { downloadVideo, type VideoDownloadProgress } from '../services/videoDownload';
import '../styles/videoDownload.css';

export const VIDEO_DOWNLOAD_NOTICE_MS = 6_000;
const FALLBACK_FAILURE = '视频保存失败，请检查网络后重试';

export type VideoDownloadPhase = 'idle' | 'choosing' | 'downloading' | 'succeeded' | 'failed';

export interface VideoDownloadState {
  readonly phase: VideoDownloadPhase;
  readonly url?: string;
  readonly title?: string;
  readonly fileName?: string;
  readonly progress?: VideoDownloadProgress;
  readonly error?: string;
}

interface VideoDownloadContextValue {
  readonly state: VideoDownloadState;
  start(url: string, title: string): void;
  dismiss(): void;
}

const IDLE: VideoDownloadState = { phase: 'idle' };
const VideoDownloadContext = createContext<VideoDownloadContextValue | null>(null);

/** The host's messages arrive as the rejection text itself; errors carry their own. */
function failureMessage(reason: unknown): string {
  if (typeof reason === 'string' && reason !== '') return reason;
  if (reason instanceof Error && reason.message !== '') return reason.message;
  return FALLBACK_FAILURE;
}

export function videoProgressText(progress: VideoDownloadProgress | undefined): string {
  if (progress?.percentage !== undefined) return `正在下载 ${Math.round(progress.percentage)}%`;
  if (progress && progress.downloadedBytes > 0) {
    return `正在下载 ${(progress.downloadedBytes / 1024 / 1024).toFixed(1)} MB`;
  }
  return '正在下载视频';
}

const isActive = (state: VideoDownloadState) =>
  state.phase === 'choosing' || state.phase === 'downloading';

export function VideoDownloadProvider({ children }: { readonly children: ReactNode }) {
  const [state, setState] = useState<VideoDownloadState>(IDLE);
  const active = useRef(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const cancelClose = useCallback(() => {
    clearTimeout(closeTimer.current);
    closeTimer.current = undefined;
  }, []);

  const scheduleClose = useCallback(() => {
    cancelClose();
    closeTimer.current = setTimeout(() => {
      closeTimer.current = undefined;
      if (!active.current) setState(IDLE);
    }, VIDEO_DOWNLOAD_NOTICE_MS);
  }, [cancelClose]);

  useEffect(() => cancelClose, [cancelClose]);

  const start = useCallback(
    (url: string, title: string) => {
      if (active.current) return;
      active.current = true;
      cancelClose();
      setState({ phase: 'choosing', url, title });
      downloadVideo({
        url,
        title,
        onProgress: (progress) => setState({ phase: 'downloading', url, title, progress }),
      })
        .then((result) => {
          if (result.cancelled) {
            setState(IDLE);
            return;
          }
          setState({ phase: 'succeeded', url, title, fileName: result.fileName });
          scheduleClose();
        })
        .catch((reason: unknown) => {
          setState({ phase: 'failed', url, title, error: failureMessage(reason) });
          scheduleClose();
        })
        .finally(() => {
          active.current = false;
        });
    },
    [cancelClose, scheduleClose],
  );

  const dismiss = useCallback(() => {
    cancelClose();
    if (!active.current) setState(IDLE);
  }, [cancelClose]);

  const value = useMemo(() => ({ state, start, dismiss }), [state, start, dismiss]);
  return (
    <VideoDownloadContext.Provider value={value}>
      {children}
      <VideoDownloadNotice state={state} onDismiss={dismiss} />
    </VideoDownloadContext.Provider>
  );
}

function useVideoDownload(): VideoDownloadContextValue {
  const value = useContext(VideoDownloadContext);
  if (value === null)
    throw new Error('VideoDownloadButton must be used inside VideoDownloadProvider');
  return value;
}

function noticeText(state: VideoDownloadState): { headline: string; detail: string } {
  switch (state.phase) {
    case 'choosing':
      return { headline: '请选择保存位置', detail: state.title ?? '' };
    case 'downloading':
      return {
        headline: videoProgressText(state.progress),
        detail: '请保持客户端运行，下载完成后会自动保存',
      };
    case 'succeeded':
      return { headline: '视频已保存', detail: state.fileName ?? state.title ?? '' };
    default:
      return { headline: '视频保存失败', detail: state.error ?? '' };
  }
}

function VideoDownloadNotice({
  state,
  onDismiss,
}: {
  readonly state: VideoDownloadState;
  readonly onDismiss: () => void;
}) {
  if (state.phase === 'idle') return null;
  const { headline, detail } = noticeText(state);
  const failed = state.phase === 'failed';
  const finished = state.phase === 'succeeded' || failed;
  const Icon = failed ? AlertCircle : state.phase === 'succeeded' ? CheckCircle2 : LoaderCircle;
  return (
    <div
      className={`video-download-toast is-${state.phase}`}
      role={failed ? 'alert' : 'status'}
      aria-live={failed ? 'assertive' : 'polite'}
    >
      <Icon className={finished ? 'video-download-icon' : 'video-download-icon spin'} aria-hidden />
      <div className="video-download-text">
        <strong>{headline}</strong>
        <span>{detail}</span>
      </div>
      {finished && (
        <button
          type="button"
          className="video-download-close"
          aria-label="关闭下载提示"
          onClick={onDismiss}
        >
          <X aria-hidden />
        </button>
      )}
    </div>
  );
}

export interface VideoDownloadButtonProps {
  readonly url: string;
  readonly title: string;
  readonly variant?: 'icon' | 'label';
  readonly className?: string;
}

export function VideoDownloadButton({
  url,
  title,
  variant = 'icon',
  className,
}: VideoDownloadButtonProps) {
  const { state, start } = useVideoDownload();
  const active = isActive(state);
  const current = active && state.url === url;
  let label = '下载视频';
  if (current)
    label = state.phase === 'choosing' ? '选择保存位置' : videoProgressText(state.progress);
  else if (active) label = '已有视频正在下载';
  const Icon = current ? LoaderCircle : Download;
  const classes = ['video-download-button', `is-${variant}`, className].filter(Boolean).join(' ');
  return (
    <button
      type="button"
      className={classes}
      disabled={active}
      aria-label={`${label}：${title}`}
      onClick={() => start(url, title)}
    >
      <Icon className={current ? 'spin' : undefined} aria-hidden />
      {variant === 'label' && <span>{label}</span>}
    </button>
  );
}
