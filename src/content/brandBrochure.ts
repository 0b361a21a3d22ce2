/**
 * The pages of the brand brochure shown in the document reader: drawn from the brand module's
 * chapters when it has any, else the carried six-page brochure.
 */
import { LINEAGE_CHAPTER_ID } from './brandStory';
import type { ManagedBrand } from './managedContent';

export const BRAND_BROCHURE_DOCUMENT_ID = 'velmo-brand';

export type BrochureTone = 'cover' | 'paper' | 'soft' | 'closing';

export interface BrochureSection {
  readonly label: string;
  readonly title: string;
  readonly body: string;
}

export interface BrochurePage {
  /** Two-digit page number, "01" first. */
  readonly index: string;
  readonly chapter: string;
  readonly tone: BrochureTone;
  readonly title: string;
  readonly lead: string;
  readonly sections: readonly BrochureSection[];
  readonly highlights: readonly string[];
}

export const BUILT_IN_BROCHURE: readonly BrochurePage[] = [
  {
    index: '01',
    chapter: '品牌序章',
    tone: 'cover',
    title: '维尔墨 · 艺术筑家',
    lead: '门墙柜一体化的整体家居品牌，让艺术成为每天的日常。',
    sections: [],
    highlights: ['门墙柜一体化', '同色同材整体空间', '全国门店服务'],
  },
  {
    index: '02',
    chapter: '艺术源流',
    tone: 'paper',
    title: '源自法国的艺术基因',
    lead: '比例、线条与材质的讲究，是维尔墨审美的起点。',
    sections: [
      {
        label: '源流',
        title: '法式木作传统',
        body: '法式居所讲求门、墙与柜之间的秩序感，一道线脚、一处收口都服务于空间的整体气质。',
      },
      {
        label: '转译',
        title: '从沙龙到日常',
        body: '维尔墨把这份讲究带进现代家居，让艺术成为每天推开的门、触摸的柜。',
      },
    ],
    highlights: ['比例与线脚', '材质与色彩', '空间秩序'],
  },
  {
    index: '03',
    chapter: '品牌落地',
    tone: 'soft',
    title: '为中国家庭而来',
    lead: '2009 年，维尔墨在浙江嘉兴落地，把法式美学转译为中国家庭的尺度与功能。',
    sections: [
      {
        label: '研究',
        title: '懂得中国家庭',
        body: '从收纳习惯、户型结构到生活节奏，方案从真实的家出发。',
      },
    ],
    highlights: ['本土化尺度', '整体收纳规划'],
  },
  {
    index: '04',
    chapter: '百厂万店',
    tone: 'paper',
    title: '百厂协同，万店服务',
    lead: '以全球供应链为底座，以精工制造为核心，以门店网络贴近每一位业主。',
    sections: [
      {
        label: '制造',
        title: '标准可追溯',
        body: '原材料甄选、柔性制造到安装交付，每个环节都有标准、可追溯。',
      },
      {
        label: '服务',
        title: '门店就在身边',
        body: '设计、测量、安装与售后由当地门店一站完成。',
      },
    ],
    highlights: ['全球供应链', '百家精工制造', '万店服务网络'],
  },
  {
    index: '05',
    chapter: '品质生活',
    tone: 'soft',
    title: '看得见的质感，看不见的安心',
    lead: '板材、五金与饰面经过环保与耐久检测，品质在千家万户中保持一致。',
    sections: [
      {
        label: '材料',
        title: '国际选材',
        body: '与欧洲及国内材料品牌长期合作，每一批材料都经过检测。',
      },
    ],
    highlights: ['环保检测', '耐久五金', '长期质保'],
  },
  {
    index: '06',
    chapter: '品牌结语',
    tone: 'closing',
    title: '艺术筑家，一脉相承',
    lead: '让每一个家，都拥有被艺术照亮的日常。',
    sections: [],
    highlights: [],
  },
];

const twoDigits = (number: number) => String(number).padStart(2, '0');

export function managedBrandBrochurePages(brand: ManagedBrand): readonly BrochurePage[] {
  const chapters = brand.chapters ?? [];
  if (chapters.length === 0) return BUILT_IN_BROCHURE;
  const cover: BrochurePage = {
    index: '01',
    chapter: '品牌序章',
    tone: 'cover',
    title: brand.hero.title || brand.company.title || '维尔墨',
    lead: brand.company.summary || brand.hero.subtitle || '',
    sections: [],
    highlights: brand.company.facts ?? [],
  };
  const pages = chapters.map((chapter, position): BrochurePage => {
    const paragraphs = chapter.paragraphs.map((body, number) => ({
      label: `${chapter.label} ${number + 1}`,
      title: '',
      body,
    }));
    const milestones =
      chapter.id === LINEAGE_CHAPTER_ID
        ? (brand.milestones ?? []).map((milestone) => ({
            label: `${milestone.marker} · ${milestone.place}`,
            title: milestone.title,
            body: milestone.body,
          }))
        : [];
    return {
      index: twoDigits(position + 2),
      chapter: chapter.label,
      tone: 'paper',
      title: chapter.title,
      lead: chapter.lead,
      sections: [...paragraphs, ...milestones],
      highlights: chapter.bullets,
    };
  });
  return [cover, ...pages];
}
