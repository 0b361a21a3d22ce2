/**
 * The local search: the index over features, products, legacy cases and listed documents, its
 * text normalisation, the scores and the result list. Every entry's texts are normalised once,
 * when the index is built; a keystroke normalises only the query.
 */
import {
  Bot,
  FileText,
  GalleryHorizontalEnd,
  Images,
  PackageOpen,
  Sparkles,
  SquarePlay,
  Video,
  Warehouse,
  type LucideIcon,
} from 'lucide-react';

import {
  officialMediaURL,
  type LegacyCasesContent,
  type ManagedDocuments,
} from '../../content/managedContent';
import type { ProductsContent } from '../../content/products';

export type SearchKind = 'feature' | 'product' | 'case' | 'document';
export type SearchFilter = 'all' | SearchKind;

export interface SearchEntry {
  readonly id: string;
  readonly kind: SearchKind;
  readonly title: string;
  readonly subtitle: string;
  readonly keywords: string;
  readonly href: string;
  readonly imageUrl?: string;
  readonly Icon: LucideIcon;
}

/** The three gated features; an absent flag counts as allowed. */
export interface FeaturePermissions {
  readonly canUseShowroom?: boolean;
  readonly canUseFactoryLive?: boolean;
  readonly canUseKnowledge?: boolean;
}

type Need = keyof FeaturePermissions;

export const KIND_LABELS: Readonly<Record<SearchFilter, string>> = {
  all: '全部',
  feature: '功能',
  product: '产品',
  case: '历史案例',
  document: '资料',
};

export const KIND_ICONS: Readonly<Record<SearchKind, LucideIcon>> = {
  feature: Sparkles,
  product: PackageOpen,
  case: GalleryHorizontalEnd,
  document: FileText,
};

interface Feature {
  readonly entry: SearchEntry;
  readonly need?: Need;
}

const feature = (
  id: string,
  [title, subtitle, keywords]: readonly [string, string, string],
  href: string,
  Icon: LucideIcon,
  need?: Need,
): Feature => ({ entry: { id, kind: 'feature', title, subtitle, keywords, href, Icon }, need });

const FEATURES: readonly Feature[] = [
  feature(
    'smart-showroom',
    [
      '智慧展厅',
      '全屏浏览空间案例，按多级分类快速选图',
      '案例图库 案例 图片 设计 门墙柜 风格 空间 工艺展示',
    ],
    '/showroom',
    Images,
    'canUseShowroom',
  ),
  feature(
    'brand-videos',
    ['品牌视频', '企业、制造、材料与品牌影像', '视频中心 品牌影片 企业视频'],
    '/videos',
    SquarePlay,
  ),
  feature(
    'case-videos',
    ['案例视频', '竖屏优先的沉浸式项目案例播放', '案例短视频 抖音 上下滑动'],
    '/case-videos',
    Video,
  ),
  feature(
    'factory-live',
    ['工厂监控直播', '查看维尔墨工厂实时画面', '萤石云 视频1 视频3 视频6 工厂直播'],
    '/factory-live',
    Warehouse,
    'canUseFactoryLive',
  ),
  feature(
    'knowledge-assistant',
    ['AI 资料问答', '围绕产品、材料、报价与交付快速提问', 'RAG 知识库 语音输入 智能问答'],
    '/knowledge',
    Bot,
    'canUseKnowledge',
  ),
  feature(
    'ai-design',
    ['VELMO AI 设计', '梦享家与奥设计空间工具', '梦享家 奥设计 三维设计 空间设计'],
    '/ai-design',
    Sparkles,
  ),
];

const allows = (permissions: FeaturePermissions, need: Need | undefined) =>
  need === undefined || permissions[need] !== false;

/** The fixed feature entries the permissions allow, in their fixed order. */
export function allowedFeatures(permissions: FeaturePermissions): SearchEntry[] {
  return FEATURES.filter(({ need }) => allows(permissions, need)).map(({ entry }) => entry);
}

// JavaScript's blanks (the byte-order mark among them) and the next-line control, the one
// White_Space character they leave out.
const BLANKS = /[\s\u0085]+/gu;

/**
 * NFKC, lower case for zh-CN, and no blank of any kind. Chinese has no case mappings of its own
 * (only Lithuanian, Turkish and Azeri do), so the plain lower case is the zh-CN one, at a tenth of
 * the cost of asking for the locale.
 */
export function normaliseSearchText(text: string): string {
  return text.normalize('NFKC').toLowerCase().replace(BLANKS, '');
}

export interface SearchSources {
  readonly products: ProductsContent;
  readonly legacyCases: LegacyCasesContent;
  readonly documents: ManagedDocuments;
}

const joined = (terms: readonly (string | null | undefined)[]) =>
  terms.filter((term): term is string => typeof term === 'string' && term !== '').join(' ');

const path = (prefix: string, id: string) => prefix + encodeURIComponent(id);

function productEntries(products: ProductsContent): SearchEntry[] {
  return products.products.map((product) => ({
    id: product.id,
    kind: 'product',
    title: product.title,
    subtitle: product.description || product.subtitle,
    keywords: joined([
      product.category,
      product.collection,
      product.subtitle,
      ...product.highlights,
    ]),
    href: path('/products/', product.id),
    imageUrl: product.thumbnailUrl || product.imageUrl || undefined,
    Icon: KIND_ICONS.product,
  }));
}

function caseEntries(content: LegacyCasesContent): SearchEntry[] {
  return content.cases.map((item) => ({
    id: item.id,
    kind: 'case',
    title: item.title,
    subtitle: item.description || item.subtitle,
    keywords: `${item.categoryId} ${item.subtitle}`,
    href: path('/showroom?legacyCase=', item.id),
    imageUrl: item.thumbnailUrl || item.imageUrl,
    Icon: KIND_ICONS.case,
  }));
}

/** A document's picture is not checked by the module's format, so only content-CDN media pass. */
function documentPicture(document: ManagedDocuments['documents'][number]): string | undefined {
  const picture = document.thumbnailUrl || document.imageUrl;
  return picture && officialMediaURL(picture) ? picture : undefined;
}

function documentEntries(content: ManagedDocuments): SearchEntry[] {
  return content.documents
    .filter((document) => document.isListed)
    .map((document) => ({
      id: document.id,
      kind: 'document',
      title: document.title,
      subtitle: document.subtitle,
      keywords: `${document.typeLabel} ${document.sectionTitle || document.section}`,
      href: path('/documents/', document.id),
      imageUrl: documentPicture(document),
      Icon: KIND_ICONS.document,
    }));
}

/** An entry with its texts normalised, and its place in zh-CN title order. */
export interface IndexedEntry {
  readonly entry: SearchEntry;
  readonly title: string;
  readonly subtitle: string;
  readonly keywords: string;
  readonly all: string;
  readonly titleRank: number;
}

const titleCollator = new Intl.Collator('zh-CN');

function normalisedTexts(entry: SearchEntry) {
  const title = normaliseSearchText(entry.title);
  const subtitle = normaliseSearchText(entry.subtitle);
  const keywords = normaliseSearchText(entry.keywords);
  return { entry, title, subtitle, keywords, all: title + subtitle + keywords };
}

/** Each entry's place in zh-CN title order, found once so that ordering results compares numbers. */
function titleRanks(entries: readonly SearchEntry[]): number[] {
  const order = entries.map((_, position) => position);
  order.sort((a, b) => titleCollator.compare(entries[a].title, entries[b].title));
  const ranks = new Array<number>(entries.length);
  order.forEach((position, rank) => {
    ranks[position] = rank;
  });
  return ranks;
}

export interface SearchIndex {
  readonly entries: readonly IndexedEntry[];
  /** Products, cases (with the showroom permission) and listed documents. */
  readonly contentCount: number;
}

export function indexOf(entries: readonly SearchEntry[], contentCount: number): SearchIndex {
  const ranks = titleRanks(entries);
  return {
    entries: entries.map((entry, position) => ({
      ...normalisedTexts(entry),
      titleRank: ranks[position],
    })),
    contentCount,
  };
}

export function buildSearchIndex(
  sources: SearchSources,
  permissions: FeaturePermissions,
): SearchIndex {
  const content = [
    ...productEntries(sources.products),
    ...(allows(permissions, 'canUseShowroom') ? caseEntries(sources.legacyCases) : []),
    ...documentEntries(sources.documents),
  ];
  return indexOf([...allowedFeatures(permissions), ...content], content.length);
}

export interface PreparedQuery {
  readonly text: string;
  /** The blank-separated parts, each normalised, when there are at least two. */
  readonly parts: readonly string[];
}

export function prepareQuery(query: string): PreparedQuery {
  const parts = query
    .normalize('NFKC')
    .toLowerCase()
    .split(BLANKS)
    .filter((part) => part !== '');
  return { text: normaliseSearchText(query), parts: parts.length > 1 ? parts : [] };
}

export function scoreIndexed(indexed: IndexedEntry, query: PreparedQuery): number {
  const wanted = query.text;
  if (wanted === '') return 1;
  if (indexed.title === wanted) return 100;
  if (indexed.title.startsWith(wanted)) return 86;
  if (indexed.title.includes(wanted)) return 72;
  if (indexed.subtitle.includes(wanted)) return 54;
  if (indexed.keywords.includes(wanted)) return 42;
  if (query.parts.length > 0 && query.parts.every((part) => indexed.all.includes(part))) return 30;
  return 0;
}

/** The score of one entry for a query, normalising both. */
export function matchScore(entry: SearchEntry, query: string): number {
  return scoreIndexed({ ...normalisedTexts(entry), titleRank: 0 }, prepareQuery(query));
}

export interface SearchMatch {
  readonly entry: SearchEntry;
  readonly score: number;
  readonly titleRank: number;
}

export type KindCounts = Readonly<Record<SearchFilter, number>>;

export interface SearchOutcome {
  /** Every match, best first, whatever the filter. */
  readonly matches: readonly SearchMatch[];
  readonly counts: KindCounts;
}

const byScoreThenTitle = (a: SearchMatch, b: SearchMatch) =>
  b.score - a.score || a.titleRank - b.titleRank;

export function searchIndex(index: SearchIndex, query: string): SearchOutcome {
  const prepared = prepareQuery(query);
  const counts = { all: 0, feature: 0, product: 0, case: 0, document: 0 };
  const matches: SearchMatch[] = [];
  for (const indexed of index.entries) {
    const score = scoreIndexed(indexed, prepared);
    if (score <= 0) continue;
    matches.push({ entry: indexed.entry, score, titleRank: indexed.titleRank });
    counts.all += 1;
    counts[indexed.entry.kind] += 1;
  }
  matches.sort(byScoreThenTitle);
  return { matches, counts };
}

export function filteredMatches(
  matches: readonly SearchMatch[],
  filter: SearchFilter,
): readonly SearchMatch[] {
  return filter === 'all' ? matches : matches.filter((match) => match.entry.kind === filter);
}

export const RESULT_PAGE_SIZE = 60;

/** How many more results "继续显示" offers, given how many show of how many. */
export function nextPageSize(shown: number, total: number): number {
  return Math.max(0, Math.min(RESULT_PAGE_SIZE, total - shown));
}
