/**
 * The product catalog: its view model, the decoder of the "products" module, the merge of the
 * generated Hestral product-line catalog into the carried copy, and the page-facing loader.
 */
import * as v from 'valibot';

import { loadContentModule } from '../services/contentModules';
import { isTrustedHestralProductCatalogUrl, trustedProductImageUrl } from '../services/trustedUrls';
import { isJsonObject } from '../services/validation';
import { readContentFile, type ContentAccessOptions } from './content';
import { decodeWith } from './managedContent';
import {
  VELMO_HESTRAL_PRODUCT_CATALOG_URL,
  velmoHestralProductContent,
  type HestralProductContent,
} from './velmoHestralProductCatalog.generated';

export const PRODUCT_ASSET_ROLES = ['hero', 'gallery', 'swatch', 'style'] as const;
export type ProductAssetRole = (typeof PRODUCT_ASSET_ROLES)[number];

export interface ProductAsset {
  readonly role: ProductAssetRole;
  readonly label: string;
  readonly sortOrder: number;
  readonly imageUrl: string;
  readonly thumbnailUrl: string;
}

export interface ProductItem {
  readonly id: string;
  readonly title: string;
  readonly subtitle: string;
  readonly category: string;
  readonly imageUrl: string | null;
  readonly thumbnailUrl: string | null;
  readonly imageResource: string | null;
  readonly collection: string | null;
  readonly isMaterialSample: boolean;
  readonly description: string;
  readonly highlights: readonly string[];
  readonly source: string;
  readonly assets?: readonly ProductAsset[];
}

export interface ProductCategory {
  readonly id: string;
  readonly title: string;
  readonly subtitle: string;
  readonly shortTitle: string;
  readonly category: string;
  readonly icon: string;
  readonly itemCount: number;
  readonly description: string;
}

export interface MaterialCollection {
  readonly id: string;
  readonly title: string;
  readonly subtitle: string;
  readonly category: string;
  readonly itemCount: number;
}

export interface ProductsContent {
  readonly categories: readonly ProductCategory[];
  readonly products: readonly ProductItem[];
  readonly materialCollections: readonly MaterialCollection[];
}

export const PRODUCT_MESSAGES = {
  untrustedMedia: '产品媒体地址不在可信范围内',
  duplicateId: '内容ID重复',
  untrustedHestralCatalog: '赫斯卓产品目录地址不在可信范围内',
} as const;

export const PRODUCTS_CONTENT_FILE = '/content/products.json';

// ---- decoding -----------------------------------------------------------------------------

const TEXT_MAX = 20_000;
const LIST_MAX = 500;

const text = v.nullish(v.pipe(v.string(), v.maxLength(TEXT_MAX)), '');
const id = v.pipe(v.string(), v.minLength(1), v.maxLength(128));
const count = v.nullish(v.pipe(v.number(), v.integer(), v.safeInteger(), v.minValue(0)), 0);
const address = v.nullish(v.pipe(v.string(), v.maxLength(TEXT_MAX)), null);
const list = <const T extends v.GenericSchema>(item: T, maximum: number) =>
  v.pipe(v.array(item), v.maxLength(maximum));

const ProductAssetSchema = v.object({
  role: v.picklist(PRODUCT_ASSET_ROLES),
  label: text,
  sortOrder: count,
  imageUrl: address,
  thumbnailUrl: address,
});

const ProductItemSchema = v.object({
  id,
  title: text,
  subtitle: text,
  category: text,
  imageUrl: address,
  thumbnailUrl: address,
  imageResource: v.nullish(v.pipe(v.string(), v.maxLength(TEXT_MAX)), null),
  collection: v.nullish(v.pipe(v.string(), v.maxLength(TEXT_MAX)), null),
  isMaterialSample: v.nullish(v.boolean(), false),
  description: text,
  highlights: v.nullish(list(v.pipe(v.string(), v.maxLength(TEXT_MAX)), LIST_MAX), []),
  source: text,
  assets: v.optional(list(ProductAssetSchema, LIST_MAX)),
});

const ProductCategorySchema = v.object({
  id,
  title: text,
  subtitle: text,
  shortTitle: text,
  category: text,
  icon: text,
  itemCount: count,
  description: text,
});

const MaterialCollectionSchema = v.object({
  id,
  title: text,
  subtitle: text,
  category: text,
  itemCount: count,
});

const ProductsSchema = v.object({
  categories: list(ProductCategorySchema, LIST_MAX),
  products: list(ProductItemSchema, 20_000),
  materialCollections: v.nullish(list(MaterialCollectionSchema, LIST_MAX), []),
});

/** Absent or empty gives null; anything else must be a trusted product picture. */
function productImage(value: string | null): string | null {
  if (value === null || value === '') return null;
  const trusted = trustedProductImageUrl(value);
  if (trusted === null) throw new Error(PRODUCT_MESSAGES.untrustedMedia);
  return trusted;
}

function assetImage(value: string | null): string {
  const trusted = productImage(value);
  if (trusted === null) throw new Error(PRODUCT_MESSAGES.untrustedMedia);
  return trusted;
}

function requireUniqueIds(records: readonly { readonly id: string }[]): void {
  const seen = new Set<string>();
  for (const record of records) {
    if (seen.has(record.id)) throw new Error(PRODUCT_MESSAGES.duplicateId);
    seen.add(record.id);
  }
}

/** Validates a payload of the "products" module; any violation fails the whole payload. */
export function decodeProducts(value: unknown): ProductsContent {
  const decoded = decodeWith(ProductsSchema, value);
  const products = decoded.products.map((product): ProductItem => {
    const { assets, ...rest } = product;
    return {
      ...rest,
      imageUrl: productImage(product.imageUrl),
      thumbnailUrl: productImage(product.thumbnailUrl),
      ...(assets === undefined
        ? {}
        : {
            assets: assets.map((asset) => ({
              ...asset,
              imageUrl: assetImage(asset.imageUrl),
              thumbnailUrl: assetImage(asset.thumbnailUrl),
            })),
          }),
    };
  });
  requireUniqueIds(decoded.categories);
  requireUniqueIds(products);
  requireUniqueIds(decoded.materialCollections);
  return {
    categories: decoded.categories,
    products,
    materialCollections: decoded.materialCollections,
  };
}

// ---- the product-line merge ---------------------------------------------------------------

function countByCategoryName(products: readonly ProductItem[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const product of products) {
    counts.set(product.category, (counts.get(product.category) ?? 0) + 1);
  }
  return counts;
}

/**
 * The base catalog with the Hestral product line added: products whose id the base lacks are
 * appended, categories of the same id take the line's texts (the base keeps its icon), and every
 * category is counted again.
 */
export function mergeHestralProductContent(
  base: ProductsContent,
  line: HestralProductContent = velmoHestralProductContent,
  catalogUrl: string = VELMO_HESTRAL_PRODUCT_CATALOG_URL,
): ProductsContent {
  if (!isTrustedHestralProductCatalogUrl(catalogUrl)) {
    throw new Error(PRODUCT_MESSAGES.untrustedHestralCatalog);
  }
  const baseIds = new Set(base.products.map((product) => product.id));
  const appended = line.products
    .filter((product) => !baseIds.has(product.id))
    .map((product): ProductItem => ({
      id: product.id,
      title: product.title,
      subtitle: product.subtitle,
      category: product.category,
      imageUrl: product.imageUrl,
      thumbnailUrl: product.thumbnailUrl,
      imageResource: product.imageResource,
      collection: product.collection,
      isMaterialSample: product.isMaterialSample,
      description: product.description,
      highlights: [...product.highlights],
      source: product.source,
      assets: product.assets.map((asset) => ({
        role: asset.role,
        label: asset.label ?? '',
        sortOrder: asset.sortOrder,
        imageUrl: asset.imageUrl,
        thumbnailUrl: asset.thumbnailUrl,
      })),
    }));
  const products = [...base.products, ...appended];

  const lineCategories = new Map(line.categories.map((category) => [category.id, category]));
  const baseCategoryIds = new Set(base.categories.map((category) => category.id));
  const merged = [
    ...base.categories.map((category) => {
      const replacement = lineCategories.get(category.id);
      return replacement === undefined ? category : { ...replacement, icon: category.icon };
    }),
    ...line.categories.filter((category) => !baseCategoryIds.has(category.id)),
  ];
  const counts = countByCategoryName(products);
  return {
    categories: merged.map((category) => ({
      ...category,
      itemCount: counts.get(category.category) ?? 0,
    })),
    products,
    materialCollections: base.materialCollections,
  };
}

// ---- loading ------------------------------------------------------------------------------

/** The carried file as stored: only its three lists are read, and it is not decoded again. */
function carriedBase(file: unknown): ProductsContent {
  const listOf = <T>(name: string): readonly T[] =>
    isJsonObject(file) && Array.isArray(file[name]) ? (file[name] as T[]) : [];
  return {
    categories: listOf<ProductCategory>('categories'),
    products: listOf<ProductItem>('products'),
    materialCollections: listOf<MaterialCollection>('materialCollections'),
  };
}

async function carriedProducts(): Promise<ProductsContent> {
  return mergeHestralProductContent(carriedBase(await readContentFile(PRODUCTS_CONTENT_FILE)));
}

/** The product catalog: the content service's module, else the carried copy with the line merged. */
export async function loadProducts(options: ContentAccessOptions = {}): Promise<ProductsContent> {
  const result = await loadContentModule('products', decodeProducts, {
    progressive: true,
    forceRefresh: options.forceRefresh ?? false,
    fallback: carriedProducts,
  });
  return result.data;
}
