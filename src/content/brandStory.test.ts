import { describe, expect, it } from 'vitest';

import {
  brandBook,
  BUILT_IN_CHAPTERS,
  BUILT_IN_MATERIAL_PARTNERS,
  BUILT_IN_MILESTONES,
  chapterVariant,
  titleLines,
} from './brandStory';
import { decodeBrand } from './managedContent';

const CDN = 'https://cdn.velmo.test';
const book = (value: unknown) => brandBook(decodeBrand(value));

describe('brandBook fallbacks', () => {
  it('an empty record is the carried book', () => {
    const { cover, stats, chapters, milestones, partners, profile } = book({});
    expect(cover).toEqual({
      eyebrow: '维尔墨家居！ · Velmo Maison',
      titleLines: ['艺术筑家', '一脉相承'],
      lead: '维尔墨家居，源自法国艺术，专为中国家庭而来。',
      actionTitle: '开启品牌叙事',
      imageUrl: '/assets/brand/velmo-hero.jpg',
    });
    expect(stats).toEqual([]);
    expect(chapters).toBe(BUILT_IN_CHAPTERS);
    expect(milestones).toBe(BUILT_IN_MILESTONES);
    expect(partners).toBe(BUILT_IN_MATERIAL_PARTNERS);
    expect(profile).toEqual({
      title: '维尔墨家居',
      summary: '',
      positioning: '',
      facts: [],
      websiteUrl: 'https://www.velmo.test/about/company/',
    });
  });

  it('an empty chapter list means no chapters and no cover action, not the carried ones', () => {
    const result = book({ chapters: [], hero: { actionTitle: '进入' } });
    expect(result.chapters).toEqual([]);
    expect(result.cover.actionTitle).toBeNull();
    expect(result.milestones).toBe(BUILT_IN_MILESTONES);
  });

  it("the module's parts replace the carried ones part by part", () => {
    const result = book({
      hero: {
        eyebrow: 'VELMO',
        title: '让空间\\n被感知',
        subtitle: '副标题',
        actionTitle: '进入展厅',
        imageUrl: `${CDN}/velmo/app-content/media/public/brand/hero.jpg`,
      },
      company: { title: '维尔墨', sourceUrl: 'https://www.velmo.test/about', stats: [] },
      chapters: [
        { id: 'company-lineage', index: 1, label: '源流', lead: ' {milestone.body} ' },
        { id: 'factory', index: null, label: '智造', lead: '柔性产线' },
      ],
      milestones: [{ index: 2009, marker: '创立', title: '成立' }],
      materialPartners: [],
    });
    expect(result.cover).toEqual({
      eyebrow: 'VELMO',
      titleLines: ['让空间', '被感知'],
      lead: '副标题',
      actionTitle: '进入展厅',
      imageUrl: `${CDN}/velmo/app-content/media/public/brand/hero.jpg`,
    });
    expect(result.chapters.map(({ id, index, lead }) => ({ id, index, lead }))).toEqual([
      { id: 'company-lineage', index: '1', lead: '' },
      { id: 'factory', index: '', lead: '柔性产线' },
    ]);
    expect(result.milestones).toEqual([
      { index: '2009', marker: '创立', place: '', title: '成立', body: '' },
    ]);
    expect(result.partners).toEqual([]);
    expect(result.profile.title).toBe('维尔墨');
    expect(result.profile.websiteUrl).toBe('https://www.velmo.test/about');
  });

  it('blank texts count as absent', () => {
    const result = book({
      hero: { eyebrow: ' ', title: '\n', subtitle: '' },
      company: { title: '  ' },
    });
    expect(result.cover.eyebrow).toBe('维尔墨家居！ · Velmo Maison');
    expect(result.cover.titleLines).toEqual(['艺术筑家', '一脉相承']);
    expect(result.profile.title).toBe('维尔墨家居');
  });
});

it.each([
  ['艺术筑家\\n一脉相承', ['艺术筑家', '一脉相承']],
  ['艺术筑家\n一脉相承', ['艺术筑家', '一脉相承']],
  ['一\r\n二\r三', ['一', '二', '三']],
  ['单行标题', ['单行标题']],
  ['前\\n\\n后 ', ['前', '后']],
])('titleLines(%j)', (title, lines) => {
  expect(titleLines(title)).toEqual(lines);
});

it('the carried book has the six chapters, three milestones and five dated supplier logos', () => {
  expect(BUILT_IN_CHAPTERS.map((chapter) => [chapter.index, chapter.label])).toEqual([
    ['01', '艺术源流'],
    ['02', '品牌落地'],
    ['03', '百厂万店'],
    ['04', '国际选材'],
    ['05', '活动礼遇'],
    ['06', '品牌结语'],
  ]);
  expect(BUILT_IN_CHAPTERS.find((c) => c.id === 'company-strategy')?.bullets).toEqual([
    '全球供应链',
    '百家精工制造',
    '万店服务网络',
  ]);
  expect(BUILT_IN_MILESTONES).toHaveLength(3);
  expect(BUILT_IN_MATERIAL_PARTNERS.map((partner) => partner.logoUrl)).toEqual(
    BUILT_IN_MATERIAL_PARTNERS.map(
      (partner) => `${CDN}/velmo/brand-partners/2026-07-30-v1/${partner.id}.png`,
    ),
  );
  expect(BUILT_IN_MATERIAL_PARTNERS).toHaveLength(5);
  // The carried logos pass the same address rule as the module's.
  expect(() => decodeBrand({ materialPartners: BUILT_IN_MATERIAL_PARTNERS })).not.toThrow();
});

it.each([
  ['company-lineage', 'lineage'],
  ['company-materials', 'materials'],
  ['company-conclusion', 'conclusion'],
  ['origin', 'story'],
  ['company-lineage ', 'story'],
])('chapterVariant(%j) = %s', (id, variant) => {
  expect(chapterVariant(id)).toBe(variant);
});
