/**
 * What the smart showroom reads: the gallery catalog (content module first, the CDN catalog as
 * its fallback) and the showroom policy, with the policy the client carries for a first start.
 */
import { loadContentModule } from '../services/contentModules';
import {
  getVelmoCatalogRepositories,
  type CaseGalleryCatalog,
  type CatalogSource,
} from '../services/remoteCatalog';
import type { ContentAccessOptions } from './content';
import { decodeShowroom, type ShowroomPolicy } from './managedContent';

const BUILT_IN_TOP_CATEGORIES: readonly [string, string][] = [
  ['20371064', '门墙柜'],
  ['20322107', '风格一'],
  ['20322116', '风格二'],
  ['20322109', '空间'],
  ['20322113', '功能件'],
  ['20322115', '五金件'],
  ['21233899', '设计案例'],
  ['21349651', '工艺展示'],
];

/** Used while the "showroom" module has never been delivered. */
export const BUILT_IN_SHOWROOM_POLICY: ShowroomPolicy = {
  visibleTopCategories: BUILT_IN_TOP_CATEGORIES.map(([id, title], sourceOrder) => ({
    id,
    title,
    sourceOrder,
  })),
  titleAliases: {
    门墙柜: '门墙柜',
    风格: '风格一',
    风格2: '风格二',
    空间: '空间',
    新工艺: '工艺展示',
  },
};

export interface ShowroomContent {
  readonly catalog: CaseGalleryCatalog;
  /** Where the catalog came from. */
  readonly source: CatalogSource;
  readonly policy: ShowroomPolicy;
}

/** The page's modules: an update of either refreshes the page. */
export const SHOWROOM_MODULES = 'case-gallery,showroom';

export async function loadShowroom(options: ContentAccessOptions = {}): Promise<ShowroomContent> {
  const forceRefresh = options.forceRefresh ?? false;
  const [gallery, policy] = await Promise.all([
    getVelmoCatalogRepositories().caseGallery.load({ forceRefresh }),
    loadContentModule('showroom', decodeShowroom, {
      progressive: true,
      forceRefresh,
      fallback: () => BUILT_IN_SHOWROOM_POLICY,
    }),
  ]);
  return { catalog: gallery.data, source: gallery.source, policy: policy.data };
}
