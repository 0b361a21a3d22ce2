import type { LegacyCasesContent, ManagedDocuments } from '../../../content/managedContent';
import type { ProductItem, ProductsContent } from '../../../content/products';
import { documentRecord, twoSectionCatalog } from '../../documents/testing/documentCatalog';
import type { SearchSources } from '../searchIndex';

const CDN = 'https://cdn.velmo.test/velmo/app-content/2026-08-04-v1';

export function productItem(id: string, fields: Partial<ProductItem> = {}): ProductItem {
  return {
    id,
    title: `产品 ${id}`,
    subtitle: '',
    category: '木门系列',
    imageUrl: `${CDN}/products/${id}.jpg`,
    thumbnailUrl: null,
    imageResource: null,
    collection: null,
    isMaterialSample: false,
    description: '',
    highlights: [],
    source: 'website',
    ...fields,
  };
}

export function productsOf(products: readonly ProductItem[]): ProductsContent {
  return { categories: [], materialCollections: [], products };
}

type LegacyCase = LegacyCasesContent['cases'][number];

export function legacyCase(id: string, fields: Partial<LegacyCase> = {}): LegacyCase {
  return {
    id,
    title: `案例 ${id}`,
    subtitle: '杭州 · 客厅',
    categoryId: 'modern',
    imageUrl: `${CDN}/legacy-cases/${id}.jpg`,
    thumbnailUrl: `${CDN}/legacy-cases/thumbnails/${id}.jpg`,
    aspectRatio: 1,
    description: '',
    ...fields,
  };
}

export function casesOf(cases: readonly LegacyCase[]): LegacyCasesContent {
  return { categories: [], cases: [...cases] };
}

/** A small library: two door panels, a wood door, two legacy cases and two documents, one unlisted. */
export function sampleSources(): SearchSources {
  const documents: ManagedDocuments = twoSectionCatalog([
    documentRecord('安装手册', 'ORDER_DELIVERY', { typeLabel: '安装指南' }),
    documentRecord('内部价格', 'ORDER_DELIVERY', { isListed: false }),
  ]);
  return {
    products: productsOf([
      productItem('panel-1', {
        title: '门板 · 01',
        subtitle: '官网图集 01 / 24',
        category: '门板系列',
        description: '从肤感膜、PET 到 PMMA 高光与实木贴皮，门板决定空间的第一触感。',
        highlights: ['门板', '官网图集'],
      }),
      productItem('panel-2', {
        title: 'PMMA 高光门板',
        category: '材质样本',
        collection: '高光系列',
        isMaterialSample: true,
      }),
      productItem('door 1/a', { title: '静音木门', description: '实木复合结构' }),
    ]),
    legacyCases: casesOf([
      legacyCase('legacy-modern-01', { title: '现代简约 · 01' }),
      legacyCase('legacy-light-02', { title: '轻奢 · 02', categoryId: 'light-luxury' }),
    ]),
    documents,
  };
}
