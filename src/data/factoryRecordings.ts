/**
 * The factory recordings: their format and validation, the built-in list, and the loader that
 * takes the content module "factory-recordings" when it has ever been delivered.
 */
import { deploymentProfile } from '../config/profile';
import { loadContentModule, type ContentSource } from '../services/contentModules';
import { ServiceError } from '../services/errors';
import {
  PUBLIC_MEDIA_PREFIX,
  VELMO_STATIC_HOST,
  VELMO_STATIC_ORIGIN,
} from '../services/trustedUrls';
import { isJsonObject } from '../services/validation';

export interface FactoryRecording {
  readonly id: string;
  readonly title: string;
  readonly subtitle: string;
  readonly duration: string;
  readonly aspectRatio: string;
  readonly mediaUrl: string;
  readonly posterUrl: string;
}

export interface FactoryRecordingsResult {
  readonly recordings: readonly FactoryRecording[];
  readonly source: ContentSource;
}

/** Added to every request for the maker's video-on-demand files; their CDN caches by it. */
export const FACTORY_VOD_CACHE_VERSION = '20260904-cors';
export const FACTORY_VOD_ORIGIN = new URL(deploymentProfile.videoOnDemandOrigin).origin;

const MAX_RECORDINGS = 1_000;
const DEFAULT_ASPECT_RATIO = '9:16';

export const BUILT_IN_FACTORY_RECORDINGS: readonly FactoryRecording[] = [
  {
    id: 'factory-production-recording-01',
    title: '工厂生产实录',
    subtitle: '从板件加工到成品展示的完整生产记录',
    duration: '01:27:46',
    aspectRatio: '9:16',
    mediaUrl: `${FACTORY_VOD_ORIGIN}/factory/production-recording-01/index.m3u8`,
    posterUrl: `${VELMO_STATIC_ORIGIN}/velmo/videos/factory/production-recording-01/poster.jpg`,
  },
  {
    id: 'factory-tour-recording-02',
    title: '工厂参观实录',
    subtitle: '走进维尔墨智造工厂，近距离了解设备、工艺与生产现场',
    duration: '01:09:39',
    aspectRatio: '9:16',
    mediaUrl: `${FACTORY_VOD_ORIGIN}/factory/tour-recording-02/index.m3u8`,
    posterUrl: `${VELMO_STATIC_ORIGIN}/velmo/videos/factory/tour-recording-02/poster.jpg`,
  },
];

const BUILT_IN_MEDIA: ReadonlySet<string> = new Set(
  BUILT_IN_FACTORY_RECORDINGS.map((recording) => recording.mediaUrl),
);

const invalid = (detail: string) =>
  new ServiceError('bad_response', `工厂实录目录字段 ${detail} 无效`);

function parsedUrl(text: unknown): URL | null {
  if (typeof text !== 'string') return null;
  try {
    return new URL(text.trim());
  } catch {
    return null;
  }
}

/** HTTPS on the content CDN origin, no port, credentials or fragment. */
function isCdnAddress(url: URL, text: string): boolean {
  return (
    url.protocol === 'https:' &&
    url.hostname === VELMO_STATIC_HOST &&
    url.port === '' &&
    url.username === '' &&
    url.password === '' &&
    !text.includes('#')
  );
}

export function isTrustedRecordingMedia(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  if (BUILT_IN_MEDIA.has(text.trim())) return true;
  const url = parsedUrl(text);
  return (
    url !== null &&
    isCdnAddress(url, text) &&
    !text.includes('?') &&
    url.pathname.startsWith(PUBLIC_MEDIA_PREFIX) &&
    url.pathname.toLowerCase().endsWith('.mp4')
  );
}

export function isTrustedRecordingPoster(text: unknown): boolean {
  const url = parsedUrl(text);
  return url !== null && isCdnAddress(url, text as string);
}

function displayText(value: unknown, fallback = ''): string {
  return typeof value === 'string' ? value.trim() : fallback;
}

function aspectRatioText(value: unknown): string {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  const text = displayText(value);
  return text === '' ? DEFAULT_ASPECT_RATIO : text;
}

function decodeRecording(value: unknown, index: number): FactoryRecording {
  const field = `recordings[${index}]`;
  if (!isJsonObject(value)) throw invalid(field);
  const id = displayText(value.id);
  if (id === '') throw invalid(`${field}.id`);
  if (!isTrustedRecordingMedia(value.mediaUrl)) throw invalid(`${field}.mediaUrl`);
  if (!isTrustedRecordingPoster(value.posterUrl)) throw invalid(`${field}.posterUrl`);
  return {
    id,
    title: displayText(value.title),
    subtitle: displayText(value.subtitle),
    duration: displayText(value.duration),
    aspectRatio: aspectRatioText(value.aspectRatio),
    mediaUrl: (value.mediaUrl as string).trim(),
    posterUrl: (value.posterUrl as string).trim(),
  };
}

/** The module's data, `{recordings: [...]}`; one bad recording refuses the whole payload. */
export function decodeFactoryRecordings(data: unknown): FactoryRecording[] {
  if (!isJsonObject(data) || !Array.isArray(data.recordings)) throw invalid('recordings');
  if (data.recordings.length > MAX_RECORDINGS) throw invalid('recordings');
  return data.recordings.map(decodeRecording);
}

/** Width over height of a ratio text such as "9:16" or "1.5"; null when it is not one. */
export function aspectRatioValue(ratio: string): number | null {
  const parts = ratio.split(':').map((part) => Number(part.trim()));
  const value = parts.length === 2 ? parts[0] / parts[1] : parts.length === 1 ? parts[0] : NaN;
  return Number.isFinite(value) && value > 0 ? value : null;
}

export function recordingOrientation(ratio: string): '横屏' | '方形' | '竖屏' {
  const value = aspectRatioValue(ratio);
  if (value !== null && value > 1) return '横屏';
  return value === 1 ? '方形' : '竖屏';
}

/** A CSS aspect-ratio for the ratio text, portrait when it cannot be read. */
export function cssAspectRatio(ratio: string): string {
  const value = aspectRatioValue(ratio);
  return value === null ? '9 / 16' : String(value);
}

export async function loadFactoryRecordings(
  options: { forceRefresh?: boolean } = {},
): Promise<FactoryRecordingsResult> {
  const result = await loadContentModule('factory-recordings', decodeFactoryRecordings, {
    progressive: true,
    forceRefresh: options.forceRefresh ?? false,
    fallback: () => [...BUILT_IN_FACTORY_RECORDINGS],
  });
  return { recordings: result.data, source: result.source };
}

/** Whether the address is an HLS playlist (ignoring case). */
export function isHlsPlaylist(mediaUrl: string): boolean {
  return (parsedUrl(mediaUrl)?.pathname ?? mediaUrl).toLowerCase().endsWith('.m3u8');
}

/** Gives the video-on-demand requests over HTTPS their cache version; others stay as they are. */
export function withVodCacheVersion(url: string): string {
  const parsed = parsedUrl(url);
  if (parsed === null || parsed.protocol !== 'https:' || parsed.origin !== FACTORY_VOD_ORIGIN) {
    return url;
  }
  parsed.searchParams.set('pv', FACTORY_VOD_CACHE_VERSION);
  return parsed.href;
}
