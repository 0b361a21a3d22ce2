// The page side of the showroom and product benchmarks: the interface's own rail, rules and
// product page rendered in a container of their own with synthetic data, and the measurements,
// installed as `window.__showroomBench`. Bundled by bench/showroom/run.mjs for Chromium and for
// the host's web view alike.
import { flushSync } from 'react-dom';
import type { Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router';

import {
  galleryCatalog,
  galleryCategory,
  galleryItem,
  ROOT,
} from '../../src/components/media/showroomFixtures';
import { showroomTree, stableShowroomItems } from '../../src/components/media/showroomCatalog';
import { ThumbnailRail } from '../../src/components/showroom/ShowroomRails';
import { ShowroomStage } from '../../src/components/showroom/ShowroomStage';
import { IDLE_SAVE } from '../../src/components/showroom/showroomSave';
import { ALL, visibleProducts } from '../../src/content/productRules';
import {
  mergeHestralProductContent,
  type ProductItem,
  type ProductsContent,
} from '../../src/content/products';
import { GRID_STEP, ProductsPage } from '../../src/pages/ProductsPage';
import type { CaseGalleryCatalog, CaseGalleryItem } from '../../src/services/remoteCatalog';
import { resetAsyncDataSnapshots } from '../../src/hooks/useAsyncData';
import { clearPageMemory } from '../../src/hooks/usePageState';
import { inputValue, mountOverPage, nextFrame, quantile, whenCommitted } from '../pageTools';
import { setBenchProducts } from './productsShim';
import '../../src/styles/tokens.css';
import '../../src/styles/base.css';
import '../../src/styles/loading.css';
import '../../src/styles/showroom.css';

const ignore = () => undefined;

let host: HTMLElement | null = null;

function mount(): Root {
  const mounted = mountOverPage(
    'position:fixed;inset:0;overflow:auto;background:var(--page-background)',
  );
  host = mounted.element;
  return mounted.root;
}

const heap = () =>
  (performance as Performance & { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ??
  null;

// ---- the thumbnail rail ---------------------------------------------------------------------

function drawnPictures(count: number, width: number, height: number): Promise<string[]> {
  return Promise.all(
    Array.from({ length: count }, (_, index) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d')!;
      const gradient = context.createLinearGradient(0, 0, width, height);
      gradient.addColorStop(0, `hsl(${(index * 37) % 360} 30% 70%)`);
      gradient.addColorStop(1, `hsl(${(index * 37 + 90) % 360} 25% 35%)`);
      context.fillStyle = gradient;
      context.fillRect(0, 0, width, height);
      context.fillStyle = `hsl(${(index * 53) % 360} 20% 90%)`;
      context.fillRect(width * 0.3, height * 0.35, width * 0.4, height * 0.3);
      return new Promise<string>((resolve) =>
        canvas.toBlob((blob) => resolve(URL.createObjectURL(blob!)), 'image/png'),
      );
    }),
  );
}

/** Thumbnails drawn here (a served thumbnail's size), so no request leaves the page. */
let drawn: Promise<string[]> | null = null;
const thumbnailAddresses = () => (drawn ??= drawnPictures(64, 320, 214));

/** Display pictures drawn here (a served display picture's size). */
let drawnLarge: Promise<string[]> | null = null;
const displayAddresses = () => (drawnLarge ??= drawnPictures(16, 1600, 1067));

async function pictures(count: number, category = 'c') {
  const addresses = await thumbnailAddresses();
  const large = await displayAddresses();
  return Array.from({ length: count }, (_, index) => ({
    ...galleryItem(`p${index}`, category, { sortOrder: index, title: `展厅图片 ${index + 1}` }),
    thumbnailUrl: addresses[index % addresses.length],
    displayUrl: large[index % large.length],
  }));
}

/**
 * A style sheet added for one measurement (the bisection of the rail's styles), and whether the
 * rail's smooth scrolls are made instant; undone by the returned function.
 */
function withVariant({ css = '', instantScroll = false }: RailVariant): () => void {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(css);
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  const scrollTo = Element.prototype.scrollTo;
  if (instantScroll) {
    Element.prototype.scrollTo = function (this: Element, ...args: unknown[]) {
      const [first] = args;
      if (typeof first === 'object' && first !== null) {
        return scrollTo.call(this, { ...(first as ScrollToOptions), behavior: 'auto' });
      }
      return scrollTo.apply(this, args as [number, number]);
    } as typeof scrollTo;
  }
  return () => {
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter((held) => held !== sheet);
    Element.prototype.scrollTo = scrollTo;
  };
}

interface RailVariant {
  readonly css?: string;
  readonly instantScroll?: boolean;
  /** The stage above the rail, as the showroom shows it, or the rail alone. */
  readonly withStage?: boolean;
}

/**
 * Steps the rail one picture per frame through `count` items; frame times are the intervals
 * between the frames that did a step.
 */
async function railStepping(count: number, steps: number, variant: RailVariant = {}) {
  const undo = withVariant(variant);
  try {
    return await steppedFrames(count, steps, variant.withStage ?? false);
  } finally {
    undo();
  }
}

async function steppedFrames(count: number, steps: number, withStage: boolean) {
  const items = await pictures(count);
  const view = mount();
  let active = 0;
  const rail = () => <ThumbnailRail items={items} activeIndex={active} onChoose={ignore} />;
  const render = () =>
    view.render(
      withStage ? (
        <div className="showroom-page" style={{ height: '100%', paddingTop: 24 }}>
          <div className="showroom-body">
            <div className="showroom-main">
              <ShowroomStage
                items={items}
                activeItem={items[active]}
                activeIndex={active}
                categoryTitle="展厅"
                segmentTitle={(segment) => segment}
                presenting={false}
                presentationPending={false}
                save={IDLE_SAVE}
                onStep={ignore}
                onTogglePresentation={ignore}
                onSave={ignore}
                onDismissNotice={ignore}
              />
              {rail()}
            </div>
          </div>
        </div>
      ) : (
        <div className="showroom-page" style={{ height: '100%', justifyContent: 'flex-end' }}>
          {rail()}
        </div>
      ),
    );
  flushSync(render);
  for (let warm = 0; warm < 10; warm += 1) await nextFrame();
  const frames: number[] = [];
  const work: number[] = [];
  let buttons = 0;
  let previous = await nextFrame();
  for (let step = 0; step < steps; step += 1) {
    const started = performance.now();
    active = (active + 1) % count;
    flushSync(render);
    buttons = Math.max(buttons, host!.querySelectorAll('button').length);
    void host!.offsetHeight;
    work.push(performance.now() - started);
    const now = await nextFrame();
    frames.push(now - previous);
    previous = now;
  }
  return {
    count,
    steps,
    p50: quantile(frames, 0.5),
    p95: quantile(frames, 0.95),
    max: Math.max(...frames),
    workP95: quantile(work, 0.95),
    buttons,
  };
}

/** The peer: the same frame loop over the mounted rail without stepping. */
async function idleFrames(count: number, frames: number) {
  const items = await pictures(count);
  const view = mount();
  flushSync(() =>
    view.render(
      <div className="showroom-page" style={{ height: '100%', justifyContent: 'flex-end' }}>
        <ThumbnailRail items={items} activeIndex={0} onChoose={ignore} />
      </div>,
    ),
  );
  for (let warm = 0; warm < 10; warm += 1) await nextFrame();
  const intervals: number[] = [];
  let previous = await nextFrame();
  for (let frame = 0; frame < frames; frame += 1) {
    void host!.offsetHeight;
    const now = await nextFrame();
    intervals.push(now - previous);
    previous = now;
  }
  return { p50: quantile(intervals, 0.5), p95: quantile(intervals, 0.95) };
}

/**
 * Frames in which only one box of `width` x `height` changes colour: what the engine spends on a
 * frame that repaints that much and nothing else.
 */
async function repaintFrames(width: number, height: number, frames: number) {
  const view = mount();
  flushSync(() =>
    view.render(<div style={{ width, height, background: '#1d1a16' }} className="bench-box" />),
  );
  const box = host!.querySelector<HTMLElement>('.bench-box')!;
  for (let warm = 0; warm < 10; warm += 1) await nextFrame();
  const intervals: number[] = [];
  let previous = await nextFrame();
  for (let frame = 0; frame < frames; frame += 1) {
    box.style.background = frame % 2 === 0 ? '#bd7b43' : '#1d1a16';
    const now = await nextFrame();
    intervals.push(now - previous);
    previous = now;
  }
  return { width, height, p50: quantile(intervals, 0.5), p95: quantile(intervals, 0.95) };
}

// ---- category switch ------------------------------------------------------------------------

/** Eight systems shaped like the stack's (2,304 pictures each, 4 x 3 x 3 leaves) and one of 11,000. */
function syntheticCatalog(): CaseGalleryCatalog {
  const categories = [];
  const items: CaseGalleryItem[] = [];
  let picture = 0;
  const leafPictures = (leaf: string, count: number) => {
    for (let n = 0; n < count; n += 1) {
      items.push(galleryItem(`g${(picture += 1)}`, leaf, { sortOrder: n, sourceOrder: picture }));
    }
  };
  for (let top = 0; top < 9; top += 1) {
    const topId = `top${top}`;
    categories.push(galleryCategory(topId, ROOT, { sortOrder: top }));
    for (let second = 0; second < 4; second += 1) {
      const secondId = `${topId}-${second}`;
      categories.push(galleryCategory(secondId, topId, { depth: 2, sortOrder: second }));
      for (let third = 0; third < 3; third += 1) {
        const thirdId = `${secondId}-${third}`;
        categories.push(galleryCategory(thirdId, secondId, { depth: 3, sortOrder: third }));
        for (let fourth = 0; fourth < 3; fourth += 1) {
          const leaf = `${thirdId}-${fourth}`;
          categories.push(
            galleryCategory(leaf, thirdId, { depth: 4, sortOrder: fourth, isLeaf: true }),
          );
          leafPictures(leaf, top === 8 ? 306 : 64);
        }
      }
    }
  }
  // Interleave the systems' pictures, as a real catalog lists them by import.
  items.sort(
    (a, b) =>
      a.id.length - b.id.length || (Number(a.id.slice(1)) % 7) - (Number(b.id.slice(1)) % 7),
  );
  return galleryCatalog(categories, items);
}

/** What a page without the tree would do on every switch: walk the branch, filter, sort. */
function naiveItems(catalog: CaseGalleryCatalog, categoryId: string): CaseGalleryItem[] {
  const inBranch = new Set([categoryId]);
  for (let grew = true; grew;) {
    grew = false;
    for (const category of catalog.categories) {
      if (
        category.parentId !== null &&
        inBranch.has(category.parentId) &&
        !inBranch.has(category.id)
      ) {
        inBranch.add(category.id);
        grew = true;
      }
    }
  }
  return stableShowroomItems(catalog.items.filter((item) => inBranch.has(item.categoryId)));
}

/** Recompute times (first and repeated switch) against the naive form, and click to thumbnail. */
async function categorySwitch(rounds: number) {
  const results = [];
  for (const [label, topId] of [
    ['largest stack-shaped system (2,304)', 'top0'],
    ['synthetic system (11,016)', 'top8'],
  ] as const) {
    const first: number[] = [];
    const again: number[] = [];
    const naive: number[] = [];
    const click: number[] = [];
    let count = 0;
    for (let round = 0; round < rounds; round += 1) {
      const catalog = syntheticCatalog();
      const tree = showroomTree(catalog);
      tree.items('top1');
      let started = performance.now();
      count = tree.items(topId).length;
      first.push(performance.now() - started);
      started = performance.now();
      tree.items(topId);
      again.push(performance.now() - started);
      started = performance.now();
      naiveItems(catalog, topId);
      naive.push(performance.now() - started);

      // Click to thumbnail: the branch's list (not computed yet) and the rail of the new branch.
      const fresh = showroomTree(syntheticCatalog());
      let shown = fresh.items('top1');
      const view = mount();
      const render = () =>
        view.render(
          <div className="showroom-page" style={{ height: '100%' }}>
            <ThumbnailRail items={shown} activeIndex={0} onChoose={ignore} />
          </div>,
        );
      flushSync(render);
      await nextFrame();
      const clicked = performance.now();
      shown = fresh.items(topId);
      flushSync(render);
      void host!.offsetHeight;
      await nextFrame();
      click.push(performance.now() - clicked);
    }
    results.push({
      label,
      count,
      firstMs: quantile(first, 0.5),
      cachedMs: quantile(again, 0.5),
      naiveMs: quantile(naive, 0.5),
      clickToThumbnailMs: quantile(click, 0.5),
    });
  }
  return results;
}

// ---- product grid ---------------------------------------------------------------------------

function syntheticProducts(count: number, base: ProductsContent): ProductsContent {
  const products: ProductItem[] = [];
  for (let index = 0; index < count; index += 1) {
    const model = base.products[index % base.products.length];
    products.push({ ...model, id: `${model.id}-${index}`, title: `${model.title} ${index}` });
  }
  return { ...base, products };
}

/**
 * Keystroke to the committed grid: typing "1", "12", back to "1" and clearing, each time until
 * the toolbar's count and the grid show the filtered list of that query.
 */
async function productKeystrokes(base: ProductsContent, count: number, keystrokes: number) {
  const content = count === base.products.length ? base : syntheticProducts(count, base);
  setBenchProducts(content);
  resetAsyncDataSnapshots();
  clearPageMemory();
  const view = mount();
  flushSync(() =>
    view.render(
      <MemoryRouter>
        <ProductsPage />
      </MemoryRouter>,
    ),
  );
  const shown = () => Number(host!.querySelector('.product-toolbar__count')?.textContent ?? -1);
  await whenCommitted(host!, () => shown() === content.products.length, 'the grid');
  const search = host!.querySelector<HTMLInputElement>('input[type="search"]')!;
  const cards = () => host!.querySelectorAll('.product-grid > li').length;
  const times: number[] = [];
  let nodes = 0;
  const queries = ['1', '12', '1', ''];
  for (let index = 0; index < keystrokes; index += 1) {
    const query = queries[index % queries.length];
    const expected = visibleProducts(content.products, null, ALL, query).length;
    const started = performance.now();
    inputValue.call(search, query);
    search.dispatchEvent(new Event('input', { bubbles: true }));
    await whenCommitted(
      host!,
      () => shown() === expected && cards() === Math.min(expected, GRID_STEP),
      'the grid',
    );
    times.push(performance.now() - started);
    nodes = Math.max(nodes, host!.getElementsByTagName('*').length);
    await nextFrame();
  }
  return {
    count,
    keystrokes,
    p50: quantile(times, 0.5),
    p95: quantile(times, 0.95),
    max: Math.max(...times),
    domNodes: nodes,
    heapBytes: heap(),
  };
}

declare global {
  interface Window {
    __showroomBench: unknown;
  }
}

window.__showroomBench = {
  railStepping,
  idleFrames,
  repaintFrames,
  categorySwitch,
  productKeystrokes,
  mergedProducts: (file: ProductsContent) => mergeHestralProductContent(file),
};
