// Stands in for src/content/products in the benchmark bundle: the same module, with a loader
// that gives the benchmark's products at once instead of reading the content service.
import type { ProductsContent } from '../../src/content/products';

export * from '../../src/content/products.ts';

let benchProducts: ProductsContent = { categories: [], products: [], materialCollections: [] };

export function setBenchProducts(content: ProductsContent): void {
  benchProducts = content;
}

export const loadProducts = async (): Promise<ProductsContent> => benchProducts;
