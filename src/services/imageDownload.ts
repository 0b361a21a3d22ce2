/**
 * Saving a smart-showroom original through the desktop host, verified byte for byte against the
 * gallery catalog's SHA-256 digest. Only the untransformed file of the gallery can be saved.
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
import { hasQuery, trustedResourceUrl } from './trustedUrls';

export const IMAGE_DOWNLOAD_EXTENSIONS = ['jpg', 'jpeg', 'png', 'gif', 'webp'] as const;
export const IMAGE_DOWNLOAD_PROGRESS_EVENT = 'velmo-image-download-progress';
const TITLE_LIMIT = 72;
const SOURCE_ID_LIMIT = 28;
const DEFAULT_STEM = '维尔墨展厅图片';
const SHA256 = /^[0-9a-f]{64}$/u;

export type ImageDownloadProgress = HostDownloadProgress;
export type ImageDownloadResult = HostDownloadResult;

export interface DownloadImageOptions {
  readonly url: string;
  readonly title: string;
  readonly sourceId: string;
  readonly sha256: string;
  readonly onProgress?: (progress: ImageDownloadProgress) => void;
}

/** "title-sourceId.ext": the title (or the default stem), the source id when there is one. */
export function suggestedImageFilename(title: string, sourceId: string, url: URL): string {
  const extension = allowedExtension(url, IMAGE_DOWNLOAD_EXTENSIONS) ?? 'jpg';
  const titlePart = fileNamePart(title, TITLE_LIMIT) || DEFAULT_STEM;
  const sourcePart = fileNamePart(sourceId, SOURCE_ID_LIMIT);
  return `${titlePart}${sourcePart ? `-${sourcePart}` : ''}.${extension}`;
}

function trustedImageUrl(text: string): URL {
  const url = trustedResourceUrl(text, 'case-gallery-image');
  if (url === null || hasQuery(url) || allowedExtension(url, IMAGE_DOWNLOAD_EXTENSIONS) === null) {
    throw new ServiceError('untrusted_url', '仅支持保存智慧展厅中的维尔墨原图');
  }
  return url;
}

export async function downloadImage(options: DownloadImageOptions): Promise<ImageDownloadResult> {
  if (detectRuntimeKind() !== 'native') {
    throw new ServiceError('service_unavailable', '请在维尔墨桌面客户端中保存图片');
  }
  const url = trustedImageUrl(options.url);
  if (!SHA256.test(options.sha256)) {
    throw new ServiceError('invalid_response', '图片完整性信息无效');
  }
  return runHostDownload(
    'download_image',
    IMAGE_DOWNLOAD_PROGRESS_EVENT,
    {
      url: url.href,
      suggestedFilename: suggestedImageFilename(options.title, options.sourceId, url),
      downloadId: newDownloadId('image'),
      expectedSha256: options.sha256,
    },
    options.onProgress,
  );
}
