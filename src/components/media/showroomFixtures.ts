/** Small gallery catalogs for the showroom's tests. */
import type {
  CaseGalleryCatalog,
  CaseGalleryCategory,
  CaseGalleryItem,
} from '../../services/remoteCatalog';
import { VELMO_STATIC_ORIGIN } from '../../services/trustedUrls';

export const ROOT = 'velmo-picture-root';

export function galleryCategory(
  id: string,
  parentId: string | null,
  fields: Partial<CaseGalleryCategory> = {},
): CaseGalleryCategory {
  return {
    id,
    parentId,
    title: id,
    path: [],
    depth: parentId === null ? 0 : 1,
    sortOrder: 0,
    sourceOrder: 0,
    directCount: 0,
    totalCount: 0,
    isLeaf: false,
    iconKey: '',
    ...fields,
  };
}

export function galleryItem(
  id: string,
  categoryId: string,
  fields: Partial<CaseGalleryItem> = {},
): CaseGalleryItem {
  const picture = (folder: string, extension: string) =>
    `${VELMO_STATIC_ORIGIN}/velmo/picture-gallery/${folder}/${id}.${extension}`;
  return {
    id,
    categoryId,
    title: `图片 ${id}`,
    sourceTitle: '',
    breadcrumb: [],
    sortOrder: 0,
    sourceOrder: 0,
    pixelWidth: 1600,
    pixelHeight: 1200,
    displayWidth: 640,
    displayHeight: 480,
    thumbnailWidth: 320,
    thumbnailHeight: 240,
    thumbnailUrl: picture('thumbnails', 'webp'),
    displayUrl: picture('display', 'webp'),
    originalUrl: picture('originals', 'jpg'),
    sha256: 'a'.repeat(64),
    sourceId: `src-${id}`,
    ...fields,
  };
}

export function galleryCatalog(
  categories: readonly CaseGalleryCategory[],
  items: readonly CaseGalleryItem[],
): CaseGalleryCatalog {
  return {
    schemaVersion: 2,
    catalogVersion: 'test',
    brand: 'VELMO',
    rootCategoryId: ROOT,
    featuredCategoryIds: [],
    source: {
      system: 'test',
      branch: 'test',
      categoryCount: categories.length,
      imageCount: items.length,
    },
    categories: [galleryCategory(ROOT, null, { title: '全部图片' }), ...categories],
    items,
  };
}
