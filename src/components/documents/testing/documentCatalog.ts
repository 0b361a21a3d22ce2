import { decodeDocuments, type ManagedDocuments } from '../../../content/managedContent';

/** A public, listed document record as the catalog delivers it; `extra` replaces any member. */
export function documentRecord(id: string, section: string, extra: object = {}) {
  return {
    id,
    title: `${id}标题`,
    subtitle: `${id}说明`,
    typeLabel: '产品手册',
    pageCount: 8,
    section,
    access: 'PUBLIC_PRESENTATION',
    source: { type: 'generated' },
    ...extra,
  };
}

/** A decoded catalog of two sections holding these records. */
export function twoSectionCatalog(documents: readonly object[]): ManagedDocuments {
  return decodeDocuments({
    sections: [
      { id: 'BRAND_CREDENTIALS', title: '品牌与资质' },
      { id: 'ORDER_DELIVERY', title: '下单与交付' },
    ],
    documents,
  });
}
