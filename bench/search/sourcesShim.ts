// Stands in for the content loaders the search page reads, in the benchmark bundle: they give the
// benchmark's sources at once instead of reading the content service.
import type { SearchSources } from '../../src/components/search/searchIndex.ts';

let sources: SearchSources | null = null;

export function setBenchSources(next: SearchSources): void {
  sources = next;
}

function current(): SearchSources {
  if (sources === null) throw new Error('no benchmark sources');
  return sources;
}

export const loadProducts = async () => current().products;
export const loadLegacyCases = async () => current().legacyCases;
export const loadDocuments = async () => current().documents;
