/**
 * The AI tutorial catalog: its format and validation, the published file on the CDN, the built-in
 * catalog, and the chain that picks one (content module, then published file, then built-in).
 */
import { loadContentModule, type ContentSource } from '../services/contentModules';
import { ServiceError } from '../services/errors';
import { createRequestAbortContext, mapNetworkError, readResponseText } from '../services/http';
import { detectRuntimeKind, nativeAwareFetch } from '../services/runtime';
import { trustedResourceUrl, VELMO_STATIC_ORIGIN } from '../services/trustedUrls';
import { isJsonObject, parseJson, type JsonObject } from '../services/validation';

export interface AiTutorialCategory {
  readonly id: string;
  readonly title: string;
  readonly sourceOrder: number;
}

export interface AiTutorialVideo {
  readonly id: string;
  readonly platformId: string;
  readonly title: string;
  readonly summary: string;
  readonly coverUrl: string;
  readonly videoUrl: string;
  readonly durationSeconds: number;
  readonly aspectRatio: number;
  readonly pixelWidth: number;
  readonly pixelHeight: number;
  readonly sourceOrder: number;
  readonly tags: readonly string[];
}

export interface AiTutorialCatalog {
  readonly schemaVersion: 1;
  readonly updatedAt: string;
  readonly title: string;
  readonly categories: readonly AiTutorialCategory[];
  readonly videos: readonly AiTutorialVideo[];
}

export interface AiTutorialCatalogResult {
  readonly catalog: AiTutorialCatalog;
  readonly source: ContentSource;
}

export const AI_TUTORIAL_CATALOG_URL = `${VELMO_STATIC_ORIGIN}/velmo/videos/ai-tutorials/catalog.json`;

const MAX_CATEGORIES = 32;
const MAX_VIDEOS = 500;
const MAX_TAGS = 12;
const CATALOG_MAX_BYTES = 2 * 1024 * 1024;
const CATALOG_TIMEOUT_MS = 20_000;

const invalid = (field: string) =>
  new ServiceError('bad_response', `AI 教学目录字段 ${field} 无效`);

function text(value: unknown, field: string, min: number, max: number): string {
  if (typeof value !== 'string') throw invalid(field);
  const trimmed = value.trim();
  if (trimmed.length < min || trimmed.length > max) throw invalid(field);
  return trimmed;
}

function integer(value: unknown, field: string, min: number, max: number): number {
  if (typeof value !== 'number' || !Number.isSafeInteger(value) || value < min || value > max) {
    throw invalid(field);
  }
  return value;
}

function list(value: unknown, field: string, max: number): unknown[] {
  if (!Array.isArray(value) || value.length > max) throw invalid(field);
  return value;
}

function object(value: unknown, field: string): JsonObject {
  if (!isJsonObject(value)) throw invalid(field);
  return value;
}

function decodeCategory(row: unknown, index: number): AiTutorialCategory {
  const field = `categories[${index}]`;
  const category = object(row, field);
  return {
    id: text(category.id, `${field}.id`, 1, 64),
    title: text(category.title, `${field}.title`, 1, 40),
    sourceOrder: integer(category.sourceOrder, `${field}.sourceOrder`, 0, Number.MAX_SAFE_INTEGER),
  };
}

function decodeVideo(row: unknown, index: number): AiTutorialVideo {
  const field = `videos[${index}]`;
  const video = object(row, field);
  const aspectRatio = video.aspectRatio;
  if (
    typeof aspectRatio !== 'number' ||
    !Number.isFinite(aspectRatio) ||
    aspectRatio <= 0 ||
    aspectRatio > 8
  ) {
    throw invalid(`${field}.aspectRatio`);
  }
  const tags = video.tags === undefined ? [] : list(video.tags, `${field}.tags`, MAX_TAGS);
  return {
    id: text(video.id, `${field}.id`, 1, 96),
    platformId: text(video.platformId, `${field}.platformId`, 1, 64),
    title: text(video.title, `${field}.title`, 1, 80),
    summary: text(video.summary, `${field}.summary`, 1, 300),
    coverUrl: text(video.coverUrl, `${field}.coverUrl`, 1, Number.MAX_SAFE_INTEGER),
    videoUrl: text(video.videoUrl, `${field}.videoUrl`, 1, Number.MAX_SAFE_INTEGER),
    durationSeconds: integer(video.durationSeconds, `${field}.durationSeconds`, 1, 86_400),
    aspectRatio,
    pixelWidth: integer(video.pixelWidth, `${field}.pixelWidth`, 1, 16_384),
    pixelHeight: integer(video.pixelHeight, `${field}.pixelHeight`, 1, 16_384),
    sourceOrder: integer(video.sourceOrder, `${field}.sourceOrder`, 0, Number.MAX_SAFE_INTEGER),
    tags: tags.map((tag, tagIndex) => text(tag, `${field}.tags[${tagIndex}]`, 1, 30)),
  };
}

const chineseOrder = new Intl.Collator('zh-CN');
const byOrderThenTitle = (
  a: { sourceOrder: number; title: string },
  b: { sourceOrder: number; title: string },
) => a.sourceOrder - b.sourceOrder || chineseOrder.compare(a.title, b.title);

/** Validates a raw catalog and orders its categories and videos; any violation fails it whole. */
export function normalizedCatalog(value: unknown): AiTutorialCatalog {
  const raw = object(value, 'catalog');
  if (raw.schemaVersion !== 1) throw invalid('schemaVersion');
  const updatedAt = text(raw.updatedAt, 'updatedAt', 1, Number.MAX_SAFE_INTEGER);
  const title = text(raw.title, 'title', 1, 80);
  const categories = list(raw.categories, 'categories', MAX_CATEGORIES).map(decodeCategory);
  const categoryIds = new Set(categories.map((category) => category.id));
  const videos = list(raw.videos, 'videos', MAX_VIDEOS).map((row, index) => {
    const video = decodeVideo(row, index);
    if (!categoryIds.has(video.platformId)) {
      throw new ServiceError('bad_response', `课程分类不存在：${video.platformId}`);
    }
    const coverUrl = trustedResourceUrl(video.coverUrl, 'ai-tutorial');
    const videoUrl = trustedResourceUrl(video.videoUrl, 'ai-tutorial');
    if (coverUrl === null || videoUrl === null) {
      throw new ServiceError('untrusted_url', `课程资源地址不可信：${video.id}`);
    }
    return { ...video, coverUrl: coverUrl.href, videoUrl: videoUrl.href };
  });
  return {
    schemaVersion: 1,
    updatedAt,
    title,
    categories: [...categories].sort(byOrderThenTitle),
    videos: [...videos].sort(byOrderThenTitle),
  };
}

/** Minutes and zero-padded seconds; minutes are not folded into hours (3,600 s is "60:00"). */
export function formatTutorialDuration(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

const BUILT_IN_BASE = `${VELMO_STATIC_ORIGIN}/velmo/videos/ai-tutorials/2026-07-28/`;

const builtInVideo = (
  id: string,
  platformId: string,
  title: string,
  summary: string,
  durationSeconds: number,
  sourceOrder: number,
  tags: readonly string[],
): AiTutorialVideo => ({
  id,
  platformId,
  title,
  summary,
  coverUrl: `${BUILT_IN_BASE}${id}/poster.jpg`,
  videoUrl: `${BUILT_IN_BASE}${id}/master.mp4`,
  durationSeconds,
  aspectRatio: 0.5625,
  pixelWidth: 720,
  pixelHeight: 1280,
  sourceOrder,
  tags,
});

/** The catalog carried with the client, for when neither the module nor the published file serves. */
export const BUILT_IN_AI_TUTORIAL_CATALOG: AiTutorialCatalog = {
  schemaVersion: 1,
  updatedAt: '2026-07-28T23:50:00+08:00',
  title: 'VELMO AI 学习中心',
  categories: [
    { id: 'oru-design', title: '奥设计', sourceOrder: 1 },
    { id: 'general', title: '通用技巧', sourceOrder: 2 },
  ],
  videos: [
    builtInVideo(
      'oru-ai-efficiency',
      'oru-design',
      'AI 快速出图与软装搭配',
      '用奥设计在几分钟内生成空间效果图，并快速替换软装与材质。',
      38,
      1,
      ['快速出图', '软装搭配', '材质'],
    ),
    builtInVideo(
      'ai-interactive-presentation',
      'general',
      'AI 交互式方案汇报',
      '把 AI 生成的效果与方案要点组织成可交互的汇报流程。',
      125,
      2,
      ['方案汇报', '效果展示', 'AI工作流'],
    ),
  ],
};

/** The published catalog file; every failure is thrown. */
export async function fetchPublishedTutorialCatalog(): Promise<AiTutorialCatalog> {
  const url = trustedResourceUrl(AI_TUTORIAL_CATALOG_URL, 'ai-tutorial');
  if (url === null || !url.pathname.endsWith('.json')) {
    throw new ServiceError('untrusted_url', 'AI 教学目录地址不可信');
  }
  const context = createRequestAbortContext(CATALOG_TIMEOUT_MS);
  try {
    const response = await nativeAwareFetch(url.href, {
      method: 'GET',
      headers: { Accept: 'application/json' },
      signal: context.signal,
      ...(detectRuntimeKind() === 'web' ? { cache: 'no-store' as const } : {}),
    });
    if (!response.ok) {
      await response.body?.cancel().catch(() => undefined);
      throw new ServiceError('remote_error', `AI 教学目录请求失败：${response.status}`, {
        status: response.status,
      });
    }
    const body = await readResponseText(response, CATALOG_MAX_BYTES);
    return normalizedCatalog(parseJson(body));
  } catch (error) {
    throw mapNetworkError(error, context, 'AI 教学目录暂时无法载入');
  } finally {
    context.cleanup();
  }
}

async function fallbackCatalog(): Promise<AiTutorialCatalog> {
  try {
    return await fetchPublishedTutorialCatalog();
  } catch {
    return BUILT_IN_AI_TUTORIAL_CATALOG;
  }
}

/**
 * The content module "ai-learning" when it has ever been delivered (its newest accepted revision
 * or the cached one), else the published file, else the built-in catalog.
 */
export async function loadAiTutorialCatalog(
  options: { forceRefresh?: boolean } = {},
): Promise<AiTutorialCatalogResult> {
  const result = await loadContentModule('ai-learning', normalizedCatalog, {
    progressive: true,
    forceRefresh: options.forceRefresh ?? false,
    fallback: fallbackCatalog,
  });
  return { catalog: result.data, source: result.source };
}
