import { describe, expect, it } from 'vitest';

import { BUILT_IN_BROCHURE, managedBrandBrochurePages } from './brandBrochure';
import { decodeBrand } from './managedContent';

const chapter = (id: string, label: string, extra: object = {}) => ({
  id,
  label,
  eyebrow: '',
  title: `${label}标题`,
  lead: `${label}导语`,
  paragraphs: [],
  bullets: [],
  ...extra,
});

describe('brand brochure', () => {
  it('is the carried six pages when the module has no chapters', () => {
    for (const brand of [decodeBrand({}), decodeBrand({ chapters: [] })]) {
      expect(managedBrandBrochurePages(brand)).toBe(BUILT_IN_BROCHURE);
    }
    expect(BUILT_IN_BROCHURE.map((page) => [page.chapter, page.tone])).toEqual([
      ['品牌序章', 'cover'],
      ['艺术源流', 'paper'],
      ['品牌落地', 'soft'],
      ['百厂万店', 'paper'],
      ['品质生活', 'soft'],
      ['品牌结语', 'closing'],
    ]);
    for (const page of BUILT_IN_BROCHURE) {
      expect(page.sections.length).toBeLessThanOrEqual(2);
      expect(page.highlights.length).toBeLessThanOrEqual(3);
    }
  });

  it('opens with a cover from the hero and the company, then one page per chapter', () => {
    const pages = managedBrandBrochurePages(
      decodeBrand({
        hero: { title: '艺术筑家', subtitle: '副标题' },
        company: { summary: '公司简介', facts: ['2009 年创立', '全国门店'] },
        chapters: [
          chapter('company-foundation', '品牌落地', {
            paragraphs: ['第一段', '第二段'],
            bullets: ['要点'],
          }),
          chapter('company-lineage', '艺术源流', { paragraphs: ['源流段'] }),
        ],
        milestones: [{ marker: '2009', place: '浙江嘉兴', title: '落地', body: '品牌落地' }],
      }),
    );
    expect(pages[0]).toEqual({
      index: '01',
      chapter: '品牌序章',
      tone: 'cover',
      title: '艺术筑家',
      lead: '公司简介',
      sections: [],
      highlights: ['2009 年创立', '全国门店'],
    });
    expect(pages[1]).toEqual({
      index: '02',
      chapter: '品牌落地',
      tone: 'paper',
      title: '品牌落地标题',
      lead: '品牌落地导语',
      sections: [
        { label: '品牌落地 1', title: '', body: '第一段' },
        { label: '品牌落地 2', title: '', body: '第二段' },
      ],
      highlights: ['要点'],
    });
    expect(pages[2].index).toBe('03');
    expect(pages[2].sections).toEqual([
      { label: '艺术源流 1', title: '', body: '源流段' },
      { label: '2009 · 浙江嘉兴', title: '落地', body: '品牌落地' },
    ]);
  });

  it.each([
    [
      'the company title without a hero title',
      { company: { title: '维尔墨家居' } },
      '维尔墨家居',
      '',
    ],
    ['the hero subtitle without a summary', { hero: { subtitle: '副标题' } }, '维尔墨', '副标题'],
    ['the brand name without either', {}, '维尔墨', ''],
  ])('takes %s for the cover', (_, brand, title, lead) => {
    const [cover] = managedBrandBrochurePages(
      decodeBrand({ ...brand, chapters: [chapter('a', '甲')] }),
    );
    expect([cover.title, cover.lead]).toEqual([title, lead]);
  });
});
