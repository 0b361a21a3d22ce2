// The page side of the search benchmark: the interface's own index and search page with the
// carried content or a synthetic library, and the measurements, installed as
// `window.__searchBench[variant]`. Bundled twice by bench/search/run.mjs: "indexed" with the
// interface's index module, "peer" with bench/search/perKeystrokeSearch.ts in its place.
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router';

import {
  buildSearchIndex,
  searchIndex,
  type SearchIndex,
  type SearchSources,
} from '../../src/components/search/searchIndex.ts';
import { decodeDocuments, decodeLegacyCases } from '../../src/content/managedContent';
import { mergeHestralProductContent, type ProductsContent } from '../../src/content/products';
import { resetAsyncDataSnapshots } from '../../src/hooks/useAsyncData';
import { SearchPage } from '../../src/pages/SearchPage';
import { nextFrame, quantile, whenCommitted, inputValue } from '../pageTools';
import { searchIndex as perKeystrokeSearch } from './perKeystrokeSearch';
import { setBenchSources } from './sourcesShim';
import '../../src/styles/tokens.css';
import '../../src/styles/base.css';

declare const __SEARCH_VARIANT__: string;

const summary = (times: readonly number[]) => ({
  p50: quantile(times, 0.5),
  p95: quantile(times, 0.95),
  max: Math.max(...times),
  samples: times.length,
});

// ---- sources ------------------------------------------------------------------------------

const libraries = new Map<string, SearchSources>();

interface CarriedFiles {
  readonly products: ProductsContent;
  readonly legacyCases: unknown;
  readonly documents: unknown;
}

/** Copies of the carried entries, each with its own id and a numbered title. */
function replicated<T extends { id: string; title: string }>(items: readonly T[], total: number) {
  return Array.from({ length: total }, (_, n) => {
    const item = items[n % items.length];
    return { ...item, id: `${item.id}~${n}`, title: `${item.title} · ${n}` };
  });
}

/** The carried content ("real") and a library of `total` entries built from it ("synthetic"). */
function prepareLibraries(files: CarriedFiles, total: number) {
  const real: SearchSources = {
    products: mergeHestralProductContent(files.products),
    legacyCases: decodeLegacyCases(files.legacyCases),
    documents: decodeDocuments(files.documents),
  };
  libraries.set('real', real);
  const documents = Math.round(total * 0.025);
  const cases = Math.round(total * 0.075);
  libraries.set('synthetic', {
    products: {
      ...real.products,
      products: replicated(real.products.products, total - documents - cases),
    },
    legacyCases: { ...real.legacyCases, cases: replicated(real.legacyCases.cases, cases) },
    documents: { ...real.documents, documents: replicated(real.documents.documents, documents) },
  });
  return Object.fromEntries(
    [...libraries].map(([name, sources]) => [name, buildSearchIndex(sources, {}).entries.length]),
  );
}

function library(name: string): SearchSources {
  const sources = libraries.get(name);
  if (sources === undefined) throw new Error(`no library ${name}`);
  return sources;
}

// ---- the index and the search, without the page ----------------------------------------------

function indexBuild(name: string, rounds: number) {
  const sources = library(name);
  const times: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const started = performance.now();
    buildSearchIndex(sources, {});
    times.push(performance.now() - started);
  }
  return summary(times);
}

/** Each query searched by the index and by the peer, alternately, `rounds` times. */
function searchTimes(name: string, queries: readonly string[], rounds: number) {
  const index = buildSearchIndex(library(name), {});
  const indexed: number[] = [];
  const peer: number[] = [];
  const measure = (search: (index: SearchIndex, query: string) => unknown, query: string) => {
    const started = performance.now();
    search(index, query);
    return performance.now() - started;
  };
  for (let round = 0; round < rounds; round += 1) {
    for (const query of queries) {
      if (round % 2 === 0) {
        indexed.push(measure(searchIndex, query));
        peer.push(measure(perKeystrokeSearch, query));
      } else {
        peer.push(measure(perKeystrokeSearch, query));
        indexed.push(measure(searchIndex, query));
      }
    }
  }
  return { indexed: summary(indexed), peer: summary(peer) };
}

// ---- the page ------------------------------------------------------------------------------

let root: Root | null = null;
let container: HTMLElement | null = null;

/** A fresh container over the whole page (the application's own root is hidden meanwhile). */
function mount(): HTMLElement {
  root?.unmount();
  container?.remove();
  document.getElementById('root')?.setAttribute('hidden', '');
  container = document.createElement('div');
  container.style.cssText =
    'position:fixed;inset:0;overflow:auto;background:var(--page-background)';
  document.body.append(container);
  root = createRoot(container);
  return container;
}

/** The keystrokes whose results differ from the one before and are not empty. */
function measurableKeystrokes(index: SearchIndex, typed: readonly string[]) {
  const kept: { query: string; rows: number; first: string }[] = [];
  for (const query of typed) {
    const { matches } = searchIndex(index, query);
    const previous = kept.at(-1);
    if (matches.length === 0 || previous?.query === query.trim()) continue;
    kept.push({
      query: query.trim(),
      rows: Math.min(60, matches.length),
      first: matches[0].entry.title,
    });
  }
  return kept;
}

/**
 * Keystroke to results on the search page: from the input event until the result list of that
 * query has committed and the next frame has come.
 */
async function pageKeystrokes(name: string, typed: readonly string[], rounds: number) {
  const sources = library(name);
  setBenchSources(sources);
  resetAsyncDataSnapshots();
  const element = mount();
  flushSync(() =>
    root!.render(
      <MemoryRouter initialEntries={['/search']}>
        <SearchPage />
      </MemoryRouter>,
    ),
  );
  await whenCommitted(
    element,
    () => element.textContent?.includes('项内容索引') === true,
    'the index',
    60_000,
  );
  const field = element.querySelector<HTMLInputElement>('.search-box input')!;
  const keystrokes = measurableKeystrokes(buildSearchIndex(sources, {}), typed);
  const times: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    for (const { query, rows, first } of keystrokes) {
      const label = `“${query}”的搜索结果`;
      const started = performance.now();
      inputValue.call(field, query);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      await whenCommitted(
        element,
        () => {
          const list = element.querySelector('.search-result-list');
          return (
            list?.getAttribute('aria-label') === label &&
            list.children.length === rows &&
            list.querySelector('.search-result__title')?.textContent === first
          );
        },
        'the results',
        60_000,
      );
      await nextFrame();
      times.push(performance.now() - started);
    }
  }
  root?.unmount();
  root = null;
  return summary(times);
}

declare global {
  interface Window {
    __searchBench?: Record<string, unknown>;
  }
}

window.__searchBench = {
  ...window.__searchBench,
  [__SEARCH_VARIANT__]: { prepareLibraries, indexBuild, searchTimes, pageKeystrokes },
};
