/**
 * Saving a brand, case or tutorial film for offline use through the desktop host: the address is
 * checked here first (live streams are never offered), then the host asks for a place, streams
 * the file and reports progress.
 */
import { ServiceError } from './errors';
import {
  allowedExtension,
  fileNamePart,
  newDownloadId,
  runHostDownload,
  type HostDownloadProgress,
  type HostDownloadResult,
} from './hostDownloads';
import { detectRuntimeKind } from './runtime';
import { trustedResourceUrl, type TrustedResourceKind } from './trustedUrls';

export const VIDEO_DOWNLOAD_EXTENSIONS = ['mp4', 'm4v', 'mov', 'webm'] as const;
export const VIDEO_DOWNLOAD_PROGRESS_EVENT = 'velmo-video-download-progress';
const VIDEO_KINDS: readonly TrustedResourceKind[] = ['brand-video', 'case-video', 'ai-tutorial'];
const TITLE_LIMIT = 80;
const DEFAULT_STEM = '维尔墨视频';

export type VideoDownloadProgress = HostDownloadProgress;
export type VideoDownloadResult = HostDownloadResult;

export interface DownloadVideoOptions {
  readonly url: string;
  readonly title: string;
  readonly onProgress?: (progress: VideoDownloadProgress) => void;
}

/** The title made a file name with the address's film extension ("mp4" when it has none). */
export function suggestedVideoFilename(title: string, url: URL): string {
  const extension = allowedExtension(url, VIDEO_DOWNLOAD_EXTENSIONS) ?? 'mp4';
  const stem = fileNamePart(title, TITLE_LIMIT) || DEFAULT_STEM;
  return `${stem}.${extension}`;
}

function trustedVideoUrl(text: string): URL {
  for (const kind of VIDEO_KINDS) {
    const url = trustedResourceUrl(text, kind);
    if (url === null) continue;
    if (allowedExtension(url, VIDEO_DOWNLOAD_EXTENSIONS) === null) break;
    return url;
  }
  throw new ServiceError('untrusted_url', '仅支持保存品牌、案例与教学视频，实时直播不提供下载');
}

export async function downloadVideo(options: DownloadVideoOptions): Promise<VideoDownloadResult> {
  if (detectRuntimeKind() !== 'native') {
    throw new ServiceError('service_unavailable', '请在维尔墨桌面客户端中下载视频');
  }
  const url = trustedVideoUrl(options.url);
  const downloadId = newDownloadId('video');
  return runHostDownload(
    'download_video',
    VIDEO_DOWNLOAD_PROGRESS_EVENT,
    { url: url.href, suggestedFilename: suggestedVideoFilename(options.title, url), downloadId },
    options.onProgress,
  );
}
