/** The document centre's list rules: sections, search, labels and where a document opens. */
import {
  Award,
  BookOpen,
  Files,
  Layers,
  Megaphone,
  Route,
  ShieldCheck,
  Store,
  Wine,
  type LucideIcon,
} from 'lucide-react';

import type { ManagedDocument, ManagedDocuments } from '../../content/managedContent';

export const ALL_SECTIONS = 'ALL';
export const PARTNER_SECTION_ID = 'PARTNER_HESTRAL';

export const SOURCE_LABELS: Readonly<Record<ManagedDocument['source']['type'], string>> = {
  generated: '品牌内容',
  article: '图文资料',
  pageBundle: '高清分页',
  website: '品牌官网',
  privateAsset: '受保护资料',
  publicAsset: 'PDF 文件',
};

const SECTION_ICONS: Readonly<Record<string, LucideIcon>> = {
  BRAND_CREDENTIALS: ShieldCheck,
  PRODUCT_MATERIALS: Layers,
  DESIGN_ACADEMY: BookOpen,
  SALES_ENABLEMENT: Megaphone,
  STORE_OPERATIONS: Store,
  ORDER_DELIVERY: Route,
  [PARTNER_SECTION_ID]: Wine,
};

export function sectionIcon(sectionId: string): LucideIcon {
  return Object.hasOwn(SECTION_ICONS, sectionId) ? SECTION_ICONS[sectionId] : Award;
}

/** A row's icon: its section's, or a stack of files when the catalog has no such section. */
export function documentIcon(document: ManagedDocument, sections: ManagedDocuments['sections']) {
  return sections.some((section) => section.id === document.section)
    ? sectionIcon(document.section)
    : Files;
}

/** The selected section, or "ALL" when a remembered one is no longer in the catalog. */
export function effectiveSection(sections: ManagedDocuments['sections'], selected: string): string {
  return sections.some((section) => section.id === selected) ? selected : ALL_SECTIONS;
}

const normalised = (text: string) => text.trim().toLocaleLowerCase('zh-CN');

function matchesQuery(document: ManagedDocument, query: string): boolean {
  const wanted = normalised(query);
  if (wanted === '') return true;
  return normalised(`${document.title} ${document.subtitle} ${document.typeLabel}`).includes(
    wanted,
  );
}

/** Listed documents of the section ("ALL" for every section) whose text contains the query. */
export function listedDocuments(
  documents: readonly ManagedDocument[],
  section: string,
  query: string,
): ManagedDocument[] {
  return documents.filter(
    (document) =>
      document.isListed &&
      (section === ALL_SECTIONS || document.section === section) &&
      matchesQuery(document, query),
  );
}

export interface SectionTab {
  readonly id: string;
  readonly title: string;
  readonly count: number;
}

/** "全部资料" and then each section in catalog order, with the documents the query leaves. */
export function sectionTabs(catalog: ManagedDocuments, query: string): SectionTab[] {
  const found = listedDocuments(catalog.documents, ALL_SECTIONS, query);
  return [
    { id: ALL_SECTIONS, title: '全部资料', count: found.length },
    ...catalog.sections.map((section) => ({
      id: section.id,
      title: section.title,
      count: found.filter((document) => document.section === section.id).length,
    })),
  ];
}

export function pageCountLabel(pageCount: number): string {
  return pageCount > 0 ? `${pageCount} 页` : '在线';
}

/** Websites open in the in-app web view; everything else in the reader. */
export function documentOpenPath(
  document: Pick<ManagedDocument, 'id' | 'title' | 'source'>,
): string {
  if (document.source.type === 'website') {
    const url = encodeURIComponent(document.source.url ?? '');
    return `/browser?url=${url}&title=${encodeURIComponent(document.title)}`;
  }
  return `/documents/${encodeURIComponent(document.id)}`;
}
