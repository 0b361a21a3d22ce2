/**
 * The rules of the product list and detail pages: collection summaries and scope, the filtered
 * list, the consistency of remembered selections, siblings and the detail media. Pure functions
 * of the catalog, so the pages only render.
 */
import { trustedProductImageUrl } from '../services/trustedUrls';
import {
  PRODUCT_ASSET_ROLES,
  type ProductAssetRole,
  type ProductCategory,
  type ProductItem,
} from './products';

export const ALL = 'all';

export interface ProductCollectionSummary {
  readonly title: string;
  readonly itemCount: number;
}

export interface ProductSelection {
  /** A category id or "all". */
  readonly category: string;
  /** A collection title or "all". */
  readonly collection: string;
}

export interface ProductDetailMediaItem {
  readonly role: ProductAssetRole;
  readonly label: string;
  readonly displayUrl: string;
  readonly thumbnailUrl: string;
}

const trimmedCollection = (product: ProductItem) => (product.collection ?? '').trim();

const trusted = (address: string | null | undefined) =>
  address ? trustedProductImageUrl(address) : null;

/** Lower case for the zh-CN locale, as both the query and the searched text are compared. */
export const productSearchText = (value: string) => value.trim().toLocaleLowerCase('zh-CN');

/** The category name of a selected id, or null for "all" and for an id that does not exist. */
export function selectedCategoryName(
  categories: readonly ProductCategory[],
  categoryId: string,
): string | null {
  if (categoryId === ALL) return null;
  return categories.find((category) => category.id === categoryId)?.category ?? null;
}

/** With a category, its products; without one, the material samples of every category. */
export function productCollectionScope(
  products: readonly ProductItem[],
  categoryName: string | null,
): ProductItem[] {
  return categoryName === null
    ? products.filter((product) => product.isMaterialSample)
    : products.filter((product) => product.category === categoryName);
}

/** One summary per trimmed, non-empty collection, in order of first appearance. */
export function summarizeProductCollections(
  products: readonly ProductItem[],
): ProductCollectionSummary[] {
  const counts = new Map<string, number>();
  for (const product of products) {
    const collection = trimmedCollection(product);
    if (collection !== '') counts.set(collection, (counts.get(collection) ?? 0) + 1);
  }
  return [...counts].map(([title, itemCount]) => ({ title, itemCount }));
}

export function productCategoryItemCount(
  products: readonly ProductItem[],
  category: ProductCategory,
): number {
  let count = 0;
  for (const product of products) if (product.category === category.category) count += 1;
  return count;
}

/**
 * The remembered selection made consistent with the data: an unknown category resets both to
 * "all"; a collection that has no summary in the category's scope resets the collection only.
 */
export function consistentProductSelection(
  categories: readonly ProductCategory[],
  products: readonly ProductItem[],
  selection: ProductSelection,
): ProductSelection {
  if (selection.category !== ALL && !categories.some((item) => item.id === selection.category)) {
    return { category: ALL, collection: ALL };
  }
  if (selection.collection === ALL) return selection;
  const scope = productCollectionScope(
    products,
    selectedCategoryName(categories, selection.category),
  );
  const inScope = summarizeProductCollections(scope).some(
    (summary) => summary.title === selection.collection,
  );
  return inScope ? selection : { ...selection, collection: ALL };
}

/** Products of the category name, with the collection, matching the query; in data order. */
export function visibleProducts(
  products: readonly ProductItem[],
  categoryName: string | null,
  collection: string,
  query: string,
): ProductItem[] {
  const needle = productSearchText(query);
  return products.filter(
    (product) =>
      (categoryName === null || product.category === categoryName) &&
      (collection === ALL || trimmedCollection(product) === collection) &&
      (needle === '' ||
        productSearchText(
          `${product.title} ${product.subtitle} ${product.collection ?? ''}`,
        ).includes(needle)),
  );
}

/** The card picture: the trusted thumbnail, else the trusted display image. */
export function productCardImageUrl(product: ProductItem): string | null {
  return trusted(product.thumbnailUrl) ?? trusted(product.imageUrl);
}

/** Same category name and, when the product has one, the same trimmed collection. */
export function productDetailSiblings(
  products: readonly ProductItem[],
  product: ProductItem,
): ProductItem[] {
  const collection = trimmedCollection(product);
  return products.filter(
    (candidate) =>
      candidate.category === product.category &&
      (collection === '' || trimmedCollection(candidate) === collection),
  );
}

const isRole = (role: string): role is ProductAssetRole =>
  (PRODUCT_ASSET_ROLES as readonly string[]).includes(role);

/**
 * The detail page's pictures: trusted assets in `sortOrder` (a stable sort), else one hero made
 * of the product's own trusted pictures, else none.
 */
export function productDetailMedia(product: ProductItem): ProductDetailMediaItem[] {
  const media: ProductDetailMediaItem[] = [];
  const assets = [...(product.assets ?? [])].sort((a, b) => a.sortOrder - b.sortOrder);
  for (const asset of assets) {
    const displayUrl = trusted(asset.imageUrl);
    const thumbnailUrl = trusted(asset.thumbnailUrl);
    if (!isRole(asset.role) || displayUrl === null || thumbnailUrl === null) continue;
    media.push({ role: asset.role, label: asset.label.trim(), displayUrl, thumbnailUrl });
  }
  if (media.length > 0) return media;
  const thumbnail = trusted(product.thumbnailUrl);
  const display = trusted(product.imageUrl) ?? thumbnail;
  if (display === null) return [];
  return [
    { role: 'hero', label: '产品主图', displayUrl: display, thumbnailUrl: thumbnail ?? display },
  ];
}

/** The collection index's eyebrow and heading for a selected category id. */
export function collectionIndexHeading(categoryId: string): {
  eyebrow: string;
  heading: string;
} {
  if (categoryId === 'finished-products') {
    return { eyebrow: 'FINISHED COLLECTIONS', heading: '成品分类' };
  }
  if (categoryId === 'soft-furnishing') return { eyebrow: 'SOFT FURNISHING', heading: '软装分类' };
  return { eyebrow: 'MATERIAL COLLECTIONS', heading: '材质样册' };
}

/** The detail page of a product: its id as one encoded path segment. */
export const productPath = (id: string) => `/products/${encodeURIComponent(id)}`;

/** A one-based position or count as at least two digits ("01"). */
export const twoDigits = (value: number) => String(value).padStart(2, '0');

/**
 * A route segment decoded once. A malformed escape gives null (a product that cannot exist),
 * never an exception.
 */
export function decodedRouteSegment(segment: string): string | null {
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}
