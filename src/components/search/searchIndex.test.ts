import { PackageOpen } from 'lucide-react';
import { describe, expect, it } from 'vitest';

import { documentRecord, twoSectionCatalog } from '../documents/testing/documentCatalog';
import {
  allowedFeatures,
  buildSearchIndex,
  filteredMatches,
  indexOf,
  matchScore,
  nextPageSize,
  normaliseSearchText,
  searchIndex,
  type SearchEntry,
  type FeaturePermissions,
} from './searchIndex';
import { productItem, productsOf, sampleSources } from './testing/searchSources';

const ALL_ALLOWED: FeaturePermissions = {};

const entry = (title: string, subtitle = '', keywords = ''): SearchEntry => ({
  id: title,
  kind: 'product',
  title,
  subtitle,
  keywords,
  href: '/products/x',
  Icon: PackageOpen,
});

const titlesFor = (query: string, permissions = ALL_ALLOWED) =>
  searchIndex(buildSearchIndex(sampleSources(), permissions), query).matches.map(
    (match) => `${match.entry.title}:${match.score}`,
  );

describe('normaliseSearchText', () => {
  it.each([
    ['full-width letters and digits', 'ＰＭＭＡ　门板１', 'pmma门板1'],
    ['ideographic space, tab and new line', ' 智慧\u3000展厅\t\n', '智慧展厅'],
    ['no-break, em, thin and narrow spaces', 'a\u00a0b\u2003c\u2009d\u202fe', 'abcde'],
    ['next line, line and paragraph separators', 'a\u0085b\u2028c\u2029d', 'abcd'],
    ['byte-order mark', '\ufeff门板', '门板'],
    ['compatibility forms', 'ﬁ ㈱ ①', 'fi(株)1'],
    ['upper-case Latin and Greek', 'VELMO Σ', 'velmoσ'],
  ])('%s', (_name, text, expected) => {
    expect(normaliseSearchText(text)).toBe(expected);
  });

  it('lower-cases exactly as the zh-CN locale does', () => {
    const samples = ['İSTANBUL', 'ΟΔΟΣ Σ', 'ǅ Ǆ', 'ẞ', 'Ⅻ', 'Ｗ', 'ÀÉÎ', 'Ꭰ', '𐐀'];
    for (const text of samples) {
      expect(normaliseSearchText(text)).toBe(
        text
          .normalize('NFKC')
          .toLocaleLowerCase('zh-CN')
          .replace(/[\s\u0085]+/gu, ''),
      );
    }
  });
});

describe('matchScore', () => {
  const door = entry('PMMA 高光门板', '镜面质感，耐刮擦', '材质样本 高光系列');
  it.each([
    ['title equal', 'pmma高光门板', 100],
    ['title equal written with blanks and full width', ' ＰＭＭＡ 高光 门板 ', 100],
    ['title start', 'PMMA', 86],
    ['title contains', '高光门', 72],
    ['subtitle contains', '耐刮擦', 54],
    ['keywords contain', '材质样本', 42],
    ['words spread over the fields', '门板 耐刮擦', 30],
    ['words spread, full-width blank between', '系列\u3000镜面', 30],
    ['one word missing', '门板 实木', 0],
    ['nothing', '实木', 0],
    ['blank query', ' \u3000', 1],
  ])('%s', (_name, query, score) => {
    expect(matchScore(door, query)).toBe(score);
  });

  it('takes the first rule that applies, not the best field', () => {
    expect(matchScore(entry('门板', '门板', '门板'), '门板')).toBe(100);
    expect(matchScore(entry('木门', '门板系列', '门板'), '门板')).toBe(54);
  });
});

describe('buildSearchIndex', () => {
  it('indexes features, products, cases and listed documents with their routes', () => {
    const index = buildSearchIndex(sampleSources(), ALL_ALLOWED);
    const byId = new Map(index.entries.map(({ entry }) => [entry.id, entry]));
    expect(index.entries.map(({ entry }) => entry.kind)).toEqual([
      ...Array<string>(6).fill('feature'),
      'product',
      'product',
      'product',
      'case',
      'case',
      'document',
    ]);
    expect(index.contentCount).toBe(6);
    expect(byId.get('door 1/a')?.href).toBe('/products/door%201%2Fa');
    expect(byId.get('legacy-modern-01')?.href).toBe('/showroom?legacyCase=legacy-modern-01');
    expect(byId.get('安装手册')?.href).toBe(`/documents/${encodeURIComponent('安装手册')}`);
    expect(byId.has('内部价格')).toBe(false);
    expect(byId.get('panel-1')).toMatchObject({
      subtitle: '从肤感膜、PET 到 PMMA 高光与实木贴皮，门板决定空间的第一触感。',
      keywords: '门板系列 官网图集 01 / 24 门板 官网图集',
    });
    expect(byId.get('panel-2')).toMatchObject({ keywords: '材质样本 高光系列' });
    expect(byId.get('安装手册')).toMatchObject({ keywords: '安装指南 ORDER_DELIVERY' });
  });

  it.each([
    [
      'all allowed',
      {},
      [
        'smart-showroom',
        'brand-videos',
        'case-videos',
        'factory-live',
        'knowledge-assistant',
        'ai-design',
      ],
      6,
    ],
    [
      'no showroom',
      { canUseShowroom: false },
      ['brand-videos', 'case-videos', 'factory-live', 'knowledge-assistant', 'ai-design'],
      4,
    ],
    [
      'no live, no knowledge',
      { canUseFactoryLive: false, canUseKnowledge: false },
      ['smart-showroom', 'brand-videos', 'case-videos', 'ai-design'],
      6,
    ],
  ])('permissions: %s', (_name, permissions: FeaturePermissions, features, count) => {
    const index = buildSearchIndex(sampleSources(), permissions);
    const kinds = index.entries.map(({ entry }) => entry.kind);
    expect(allowedFeatures(permissions).map((feature) => feature.id)).toEqual(features);
    expect(kinds.filter((kind) => kind === 'feature')).toHaveLength(features.length);
    expect(kinds.includes('case')).toBe(permissions.canUseShowroom !== false);
    expect(index.contentCount).toBe(count);
  });

  it('takes the thumbnail before the display picture and drops a document picture off the CDN', () => {
    const thumbnail = 'https://cdn.velmo.test/velmo/app-content/2026-08-04-v1/products/t.jpg';
    const index = buildSearchIndex(
      {
        ...sampleSources(),
        products: productsOf([productItem('p', { thumbnailUrl: thumbnail })]),
        documents: twoSectionCatalog([
          documentRecord('外链', 'ORDER_DELIVERY', { thumbnailUrl: 'https://evil.example/a.jpg' }),
          documentRecord('封面', 'ORDER_DELIVERY', {
            thumbnailUrl: null,
            imageUrl: 'https://cdn.velmo.test/velmo/app-content/2026-08-04-v1/documents/c.jpg',
          }),
        ]),
      },
      ALL_ALLOWED,
    );
    const picture = (id: string) =>
      index.entries.find(({ entry }) => entry.id === id)?.entry.imageUrl;
    expect(picture('p')).toBe(thumbnail);
    expect(picture('外链')).toBeUndefined();
    expect(picture('封面')).toMatch(/documents\/c\.jpg$/);
  });
});

describe('searchIndex', () => {
  it('ranks the showroom feature first for its own name', () => {
    expect(titlesFor('智慧展厅')[0]).toBe('智慧展厅:100');
  });

  it('finds the PMMA door panels by two words that no single field holds together', () => {
    expect(titlesFor('门板 pmma')).toEqual(['门板 · 01:30', 'PMMA 高光门板:30']);
  });

  it('matches full-width letters and extra blanks like the plain query', () => {
    expect(titlesFor('　ＰＭＭＡ  ')).toEqual(titlesFor('pmma'));
    expect(titlesFor('门板\u3000\u3000ＰＭＭＡ')).toEqual(titlesFor('门板 pmma'));
  });

  it('hides the showroom feature and every case without the showroom permission', () => {
    expect(titlesFor('案例')).toEqual(['案例视频:86', '智慧展厅:54']);
    expect(titlesFor('案例', { canUseShowroom: false })).toEqual(['案例视频:86']);
    expect(titlesFor('客厅')).toEqual(['轻奢 · 02:54', '现代简约 · 01:54']);
    expect(titlesFor('客厅', { canUseShowroom: false })).toEqual([]);
  });

  it('orders equal scores by title in zh-CN collation and keeps data order for equal titles', () => {
    const titles = ['张', '阿', 'b', '阿'];
    const index = indexOf(
      titles.map((title, position) => ({ ...entry(title, '', 'k'), id: `e${position}` })),
      titles.length,
    );
    expect(searchIndex(index, 'k').matches.map((match) => match.entry.id)).toEqual([
      'e1',
      'e3',
      'e0',
      'e2',
    ]);
  });

  it('counts every kind over all matches while the filter narrows the list', () => {
    const outcome = searchIndex(buildSearchIndex(sampleSources(), ALL_ALLOWED), '门');
    expect(outcome.counts).toEqual({ all: 4, feature: 1, product: 3, case: 0, document: 0 });
    expect(filteredMatches(outcome.matches, 'product').map((match) => match.entry.id)).toEqual([
      'panel-1',
      'door 1/a',
      'panel-2',
    ]);
    expect(filteredMatches(outcome.matches, 'all')).toBe(outcome.matches);
  });
});

describe('nextPageSize', () => {
  it.each([
    [60, 130, 60],
    [120, 130, 10],
    [130, 130, 0],
    [60, 60, 0],
  ])('%i shown of %i offers %i more', (shown, total, more) => {
    expect(nextPageSize(shown, total)).toBe(more);
  });
});
