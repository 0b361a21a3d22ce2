/**
 * The brand book of the company page: the carried chapters, timeline and material suppliers, and
 * the rule that fills what the brand module leaves out with them.
 */
import { deploymentProfile } from '../config/profile';
import type { ManagedBrand } from './managedContent';

export type ChapterVariant =
  'lineage' | 'foundation' | 'strategy' | 'materials' | 'benefit' | 'conclusion' | 'story';

export interface BrandChapter {
  readonly id: string;
  readonly index: string;
  readonly label: string;
  readonly eyebrow: string;
  readonly title: string;
  readonly lead: string;
  readonly paragraphs: readonly string[];
  readonly bullets: readonly string[];
}

export interface BrandMilestone {
  readonly index: string;
  readonly marker: string;
  readonly place: string;
  readonly title: string;
  readonly body: string;
}

export type LogoVariant = 'ultrawide' | 'wide' | 'compact';

export interface MaterialPartner {
  readonly id: string;
  readonly name: string;
  readonly origin: string;
  readonly logoUrl: string;
  readonly logoVariant: LogoVariant;
}

export const LINEAGE_CHAPTER_ID = 'company-lineage';
export const MATERIALS_CHAPTER_ID = 'company-materials';

const CHAPTER_VARIANTS: ReadonlyMap<string, ChapterVariant> = new Map([
  [LINEAGE_CHAPTER_ID, 'lineage'],
  ['company-foundation', 'foundation'],
  ['company-strategy', 'strategy'],
  [MATERIALS_CHAPTER_ID, 'materials'],
  ['company-benefit', 'benefit'],
  ['company-conclusion', 'conclusion'],
]);

export const chapterVariant = (id: string): ChapterVariant => CHAPTER_VARIANTS.get(id) ?? 'story';

export const BUILT_IN_CHAPTERS: readonly BrandChapter[] = [
  {
    id: LINEAGE_CHAPTER_ID,
    index: '01',
    label: '艺术源流',
    eyebrow: 'ART LINEAGE',
    title: '源自法国的艺术基因',
    lead: '维尔墨的审美，始于法国装饰艺术对比例、线条与材质的讲究。',
    paragraphs: [
      '从里昂的木作工坊到巴黎的沙龙，法式居所讲求门、墙与柜之间的秩序感：一道线脚、一处收口，都服务于空间的整体气质。',
      '维尔墨把这份讲究带进现代家居，让艺术不只挂在墙上，而是成为每天推开的门、触摸的柜。',
    ],
    bullets: [],
  },
  {
    id: 'company-foundation',
    index: '02',
    label: '品牌落地',
    eyebrow: 'BRAND FOUNDATION',
    title: '为中国家庭而来',
    lead: '2009 年，维尔墨在浙江嘉兴落地，把法式美学转译为适合中国家庭的尺度与功能。',
    paragraphs: [
      '我们研究中国家庭的收纳习惯、户型结构与生活节奏，以门墙柜一体化的方式，让整个家同色同材、浑然一体。',
    ],
    bullets: [],
  },
  {
    id: 'company-strategy',
    index: '03',
    label: '百厂万店',
    eyebrow: 'STRATEGY',
    title: '百厂协同，万店服务',
    lead: '以全球供应链为底座，以精工制造为核心，以门店网络贴近每一位业主。',
    paragraphs: [
      '从原材料甄选、柔性制造到门店设计与安装交付，每个环节都有标准、可追溯，让品质在千家万户中保持一致。',
    ],
    bullets: ['全球供应链', '百家精工制造', '万店服务网络'],
  },
  {
    id: MATERIALS_CHAPTER_ID,
    index: '04',
    label: '国际选材',
    eyebrow: 'GLOBAL MATERIALS',
    title: '与国际材料品牌同行',
    lead: '板材、五金与饰面，来自欧洲与国内的长期合作伙伴。',
    paragraphs: ['每一批材料都经过环保与耐久检测，确保看得见的质感与看不见的安心。'],
    bullets: [],
  },
  {
    id: 'company-benefit',
    index: '05',
    label: '活动礼遇',
    eyebrow: 'PRIVILEGES',
    title: '专属礼遇，温暖相伴',
    lead: '',
    paragraphs: [
      '品牌季与门店活动期间，业主可享设计方案、材质小样与上门测量等专属服务。',
      '具体礼遇以当地门店公布为准，欢迎到店咨询。',
    ],
    bullets: [],
  },
  {
    id: 'company-conclusion',
    index: '06',
    label: '品牌结语',
    eyebrow: 'EPILOGUE',
    title: '艺术筑家，一脉相承',
    lead: '让每一个家，都拥有被艺术照亮的日常。',
    paragraphs: [],
    bullets: [],
  },
];

export const BUILT_IN_MILESTONES: readonly BrandMilestone[] = [
  {
    index: '01',
    marker: '源',
    place: '法国 · 里昂',
    title: '装饰艺术的木作传统',
    body: '法式木作工坊对比例与线脚的讲究，成为品牌审美的源头。',
  },
  {
    index: '02',
    marker: '2009',
    place: '中国 · 浙江嘉兴',
    title: '维尔墨品牌落地',
    body: '以门墙柜一体化为核心，为中国家庭定制整体空间。',
  },
  {
    index: '03',
    marker: '2026',
    place: '全国门店',
    title: '数字展厅上线',
    body: '门店以数字展厅呈现产品、案例与品牌故事。',
  },
];

/** The dated release folder of the suppliers' logos on the content CDN. */
export const PARTNER_LOGO_FOLDER = '/velmo/brand-partners/2026-07-30-v1';

const partnerLogo = (id: string) =>
  `https://${deploymentProfile.cdnHost}${PARTNER_LOGO_FOLDER}/${id}.png`;

const BUILT_IN_PARTNER_LIST: readonly Omit<MaterialPartner, 'logoUrl'>[] = [
  { id: 'alvero', name: 'Alvero', origin: '意大利', logoVariant: 'ultrawide' },
  { id: 'nordhaven', name: 'Nordhaven', origin: '瑞典', logoVariant: 'wide' },
  { id: 'kastell', name: 'Kastell', origin: '奥地利', logoVariant: 'compact' },
  { id: 'maresca', name: 'Maresca', origin: '意大利', logoVariant: 'wide' },
  { id: 'hestral', name: '赫斯卓', origin: '中国', logoVariant: 'compact' },
];

export const BUILT_IN_MATERIAL_PARTNERS: readonly MaterialPartner[] = BUILT_IN_PARTNER_LIST.map(
  (partner) => ({ ...partner, logoUrl: partnerLogo(partner.id) }),
);

export interface BrandCover {
  readonly eyebrow: string;
  readonly titleLines: readonly string[];
  readonly lead: string;
  /** The action that opens the first chapter; absent when there are no chapters. */
  readonly actionTitle: string | null;
  readonly imageUrl: string;
}

export interface BrandProfile {
  readonly title: string;
  readonly summary: string;
  readonly positioning: string;
  readonly facts: readonly string[];
  readonly websiteUrl: string;
}

export interface BrandStat {
  readonly id: string;
  readonly value: string;
  readonly label: string;
}

export interface BrandBook {
  readonly cover: BrandCover;
  readonly stats: readonly BrandStat[];
  readonly chapters: readonly BrandChapter[];
  readonly milestones: readonly BrandMilestone[];
  readonly partners: readonly MaterialPartner[];
  readonly profile: BrandProfile;
}

export const BRAND_HERO_IMAGE = '/assets/brand/velmo-hero.jpg';
export const BRAND_COMPANY_PAGE_PATH = '/about/company/';

/** A title split at real line breaks and at the two characters backslash and n. */
export function titleLines(title: string): string[] {
  return title
    .split(/\r\n|\r|\n|\\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

const present = (text: string | undefined): text is string =>
  text !== undefined && text.trim() !== '';

/** An unfilled template placeholder left in a lead by the editor counts as no lead. */
const leadText = (lead: string) => (lead.trim() === '{milestone.body}' ? '' : lead);

const ordinalText = (index: string | number | null | undefined) =>
  index === null || index === undefined ? '' : String(index);

/** The book the page shows: the module's parts, each absent part from the carried copy. */
export function brandBook(brand: ManagedBrand): BrandBook {
  const { hero, company } = brand;
  const chapters =
    brand.chapters?.map((chapter) => ({
      ...chapter,
      index: ordinalText(chapter.index),
      lead: leadText(chapter.lead),
    })) ?? BUILT_IN_CHAPTERS;
  const heroTitle = present(hero.title) ? titleLines(hero.title) : [];
  return {
    cover: {
      eyebrow: present(hero.eyebrow) ? hero.eyebrow : '维尔墨家居！ · Velmo Maison',
      titleLines: heroTitle.length > 0 ? heroTitle : ['艺术筑家', '一脉相承'],
      lead: present(hero.subtitle) ? hero.subtitle : '维尔墨家居，源自法国艺术，专为中国家庭而来。',
      actionTitle:
        chapters.length === 0
          ? null
          : present(hero.actionTitle)
            ? hero.actionTitle
            : '开启品牌叙事',
      imageUrl: hero.imageUrl ?? BRAND_HERO_IMAGE,
    },
    stats: company.stats ?? [],
    chapters,
    milestones:
      brand.milestones?.map((milestone) => ({
        ...milestone,
        index: ordinalText(milestone.index),
      })) ?? BUILT_IN_MILESTONES,
    partners: brand.materialPartners ?? BUILT_IN_MATERIAL_PARTNERS,
    profile: {
      title: present(company.title) ? company.title : '维尔墨家居',
      summary: company.summary ?? '',
      positioning: company.positioning ?? '',
      facts: company.facts ?? [],
      websiteUrl: present(company.sourceUrl)
        ? company.sourceUrl
        : `${new URL(deploymentProfile.brandWebsiteOrigin).origin}${BRAND_COMPANY_PAGE_PATH}`,
    },
  };
}
