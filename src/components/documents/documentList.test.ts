import { Award, Files, ShieldCheck, Wine } from 'lucide-react';
import { describe, expect, it } from 'vitest';

import type { ManagedDocument } from '../../content/managedContent';
import {
  documentIcon,
  documentOpenPath,
  effectiveSection,
  listedDocuments,
  pageCountLabel,
  sectionTabs,
} from './documentList';
import { documentRecord, twoSectionCatalog } from './testing/documentCatalog';

const doc = documentRecord;

const catalog = twoSectionCatalog([
  doc('brand', 'BRAND_CREDENTIALS', { title: 'VELMO 品牌画册', typeLabel: '品牌画册' }),
  doc('install', 'ORDER_DELIVERY', { title: '安装手册', subtitle: '柜体与门板' }),
  doc('care', 'ORDER_DELIVERY', { title: '保养指南', typeLabel: '保养说明' }),
  doc('hidden', 'ORDER_DELIVERY', { title: '安装内部', isListed: false }),
  doc('orphan', 'ELSEWHERE', { title: '其它' }),
]);

const ids = (documents: readonly ManagedDocument[]) => documents.map((document) => document.id);

describe('document list', () => {
  it.each([
    ['every listed document', 'ALL', '', ['brand', 'install', 'care', 'orphan']],
    ['one section', 'ORDER_DELIVERY', '', ['install', 'care']],
    ['the title, case-insensitively and trimmed', 'ALL', '  velmo ', ['brand']],
    ['the subtitle', 'ALL', '门板', ['install']],
    ['the type label', 'ALL', '保养说明', ['care']],
    ['a query and a section together', 'BRAND_CREDENTIALS', '安装', []],
  ])('finds %s', (_, section, query, found) => {
    expect(ids(listedDocuments(catalog.documents, section, query))).toEqual(found);
  });

  it('counts each tab in catalog order with the query applied', () => {
    expect(sectionTabs(catalog, '手册')).toEqual([
      { id: 'ALL', title: '全部资料', count: 2 },
      { id: 'BRAND_CREDENTIALS', title: '品牌与资质', count: 0 },
      { id: 'ORDER_DELIVERY', title: '下单与交付', count: 1 },
    ]);
  });

  it('returns a remembered section the catalog no longer has to all documents', () => {
    expect(effectiveSection(catalog.sections, 'ORDER_DELIVERY')).toBe('ORDER_DELIVERY');
    expect(effectiveSection(catalog.sections, 'STORE_OPERATIONS')).toBe('ALL');
  });

  it('gives rows their section icon, else a stack of files', () => {
    const [brand, , , , orphan] = catalog.documents;
    expect(documentIcon(brand, catalog.sections)).toBe(ShieldCheck);
    expect(documentIcon(orphan, catalog.sections)).toBe(Files);
    expect(
      documentIcon({ ...brand, section: 'PARTNER_HESTRAL' }, [
        { id: 'PARTNER_HESTRAL', title: '', subtitle: '' },
      ]),
    ).toBe(Wine);
    expect(
      documentIcon({ ...brand, section: 'NEW' }, [{ id: 'NEW', title: '', subtitle: '' }]),
    ).toBe(Award);
  });

  it.each([
    [8, '8 页'],
    [0, '在线'],
  ])('labels %i pages as %s', (count, label) => {
    expect(pageCountLabel(count)).toBe(label);
  });
});

describe('opening a document', () => {
  it.each([
    [
      'a website in the in-app web view',
      {
        id: 'site',
        title: '官网 & 动态',
        source: { type: 'website', url: 'https://www.velmo.test/a?b=1' },
      },
      '/browser?url=https%3A%2F%2Fwww.velmo.test%2Fa%3Fb%3D1&title=%E5%AE%98%E7%BD%91%20%26%20%E5%8A%A8%E6%80%81',
    ],
    [
      'anything else in the reader',
      { id: 'a/b?c', title: '', source: { type: 'pageBundle' } },
      '/documents/a%2Fb%3Fc',
    ],
  ] as const)('opens %s', (_, document, path) => {
    expect(documentOpenPath(document)).toBe(path);
  });
});
