import {
  Box,
  DoorOpen,
  Grid3x3,
  Layers,
  Package,
  PackageOpen,
  PanelsTopLeft,
  Sofa,
  Wrench,
  type LucideIcon,
} from 'lucide-react';
import {
  memo,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from 'react';
import { Link } from 'react-router';

import { ContentLoading, ContentRefreshStatus } from '../components/ContentLoading';
import { ErrorState } from '../components/LoadingState';
import { refreshStatusOf } from '../components/refreshStatus';
import { ProgressiveImage } from '../components/ProgressiveImage';
import { SearchField } from '../components/SearchField';
import {
  ALL,
  collectionIndexHeading,
  consistentProductSelection,
  productCardImageUrl,
  productCategoryItemCount,
  productCollectionScope,
  productPath,
  selectedCategoryName,
  summarizeProductCollections,
  twoDigits,
  visibleProducts,
  type ProductCollectionSummary,
} from '../content/productRules';
import { loadProducts, type ProductCategory, type ProductItem } from '../content/products';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageState } from '../hooks/usePageState';
import { errorMessage } from '../services/remoteCatalog';
import '../styles/products.css';

const EAGER_CARDS = 10;
/** Cards added to the grid each time its end comes near the view. */
export const GRID_STEP = 48;

const CATEGORY_ICONS: Readonly<Record<string, LucideIcon>> = {
  'wood-door': DoorOpen,
  cabinet: Box,
  'door-panel': Grid3x3,
  'wall-panel': PanelsTopLeft,
  'soft-furnishing': Sofa,
  'finished-products': PackageOpen,
  hardware: Wrench,
};

const countText = (count: number) => (count === 0 ? '持续更新' : `${count} 项`);

function PageHeader({ status }: { status: ReactNode }) {
  return (
    <header className="products-header">
      <p className="products-header__eyebrow">PRODUCT SYSTEM / MATERIAL INDEX</p>
      <h2 className="products-header__title">从产品系统进入，再触摸材质细节</h2>
      <p className="products-header__text">
        将木门、柜体、门板、墙板、软装、成品与五金置于同一套空间语境中，便于现场讲解和方案搭配。
      </p>
      <div className="products-header__status">{status}</div>
    </header>
  );
}

function CategoryTile({
  Icon,
  label,
  count,
  pressed,
  onChoose,
}: {
  Icon: LucideIcon;
  label: string;
  count: string;
  pressed: boolean;
  onChoose: () => void;
}) {
  return (
    <button type="button" className="product-rail__tile" aria-pressed={pressed} onClick={onChoose}>
      <Icon size={20} strokeWidth={1.55} aria-hidden="true" />
      <span className="product-rail__label">{label}</span>
      <span className="product-rail__count">{count}</span>
    </button>
  );
}

function CollectionIndex({
  categoryId,
  summaries,
  scopeCount,
  selected,
  onSelect,
}: {
  categoryId: string;
  summaries: readonly ProductCollectionSummary[];
  scopeCount: number;
  selected: string;
  onSelect: (collection: string) => void;
}) {
  const { eyebrow, heading } = collectionIndexHeading(categoryId);
  const entry = (key: string, label: string, count: number, position?: string) => (
    <li key={key}>
      <button
        type="button"
        className="collection-index__entry"
        aria-pressed={selected === key}
        onClick={() => onSelect(key)}
      >
        {position !== undefined && <span className="collection-index__position">{position}</span>}
        <span className="collection-index__title">{label}</span>
        <span className="collection-index__count">{count}</span>
      </button>
    </li>
  );
  return (
    <aside className="collection-index" aria-label={heading}>
      <div className="collection-index__heading">
        <p className="collection-index__eyebrow">{eyebrow}</p>
        <h3 className="collection-index__name">
          {heading}
          <span className="collection-index__total">{summaries.length}</span>
        </h3>
      </div>
      <ol className="collection-index__list">
        {entry(ALL, '全部系列', scopeCount)}
        {summaries.map((summary, index) =>
          entry(summary.title, summary.title, summary.itemCount, twoDigits(index + 1)),
        )}
      </ol>
    </aside>
  );
}

const ProductCard = memo(function ProductCard({
  product,
  position,
  categoryName,
  finishedName,
}: {
  product: ProductItem;
  position: number;
  categoryName: string;
  finishedName: string | null;
}) {
  const picture = productCardImageUrl(product);
  const kind = product.isMaterialSample
    ? 'product-card--sample'
    : product.category === finishedName
      ? 'product-card--finished'
      : '';
  return (
    <li>
      <Link to={productPath(product.id)} className={`product-card ${kind}`}>
        <span className="product-card__frame">
          {picture === null ? (
            <Package className="product-card__placeholder" size={34} strokeWidth={1.3} />
          ) : (
            <ProgressiveImage
              src={picture}
              alt=""
              loading={position <= EAGER_CARDS ? 'eager' : 'lazy'}
              className="product-card__image"
            />
          )}
        </span>
        <span className="product-card__meta">
          <span className="product-card__position">{twoDigits(position)}</span>
          <span className="product-card__collection">
            {product.collection?.trim() || categoryName}
          </span>
        </span>
        <span className="product-card__title">{product.title}</span>
      </Link>
    </li>
  );
});

/**
 * How many cards of a list to render: the grid renders in steps of `GRID_STEP` as its end nears
 * the view, starting again when the filter changes (not when the data refresh), so a keystroke
 * commits quickly whatever the catalog's size. A restored scroll position grows it step by step.
 */
function useRenderedCount(total: number, filter: string, end: RefObject<HTMLElement | null>) {
  const [held, setHeld] = useState({ filter, count: GRID_STEP });
  const current = held.filter === filter ? held : { filter, count: GRID_STEP };
  if (current !== held) setHeld(current);
  const stepped = typeof IntersectionObserver === 'function';
  useEffect(() => {
    const element = end.current;
    if (!stepped || element === null || current.count >= total) return undefined;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        setHeld((shown) => ({ ...shown, count: shown.count + GRID_STEP }));
      },
      { rootMargin: '1200px 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [stepped, current.count, total, end]);
  return stepped ? Math.min(current.count, total) : total;
}

/** The closest ancestor that scrolls: the shell's main area. */
function scrollContainerOf(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node !== null; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return null;
}

/** Publishes the rail's height as `--product-filter-height` after each layout and resize. */
function useRailHeight(page: RefObject<HTMLElement | null>, rail: RefObject<HTMLElement | null>) {
  useLayoutEffect(() => {
    const element = rail.current;
    if (element !== null) {
      page.current?.style.setProperty('--product-filter-height', `${element.offsetHeight}px`);
    }
  });
  useEffect(() => {
    const element = rail.current;
    if (element === null) return undefined;
    const publish = () =>
      page.current?.style.setProperty('--product-filter-height', `${element.offsetHeight}px`);
    const sizes = new ResizeObserver(publish);
    sizes.observe(element);
    addEventListener('resize', publish);
    return () => {
      sizes.disconnect();
      removeEventListener('resize', publish);
    };
  }, [page, rail]);
}

/** The product center: category rail, collection index, search and the product grid. */
export function ProductsPage() {
  const state = useAsyncData(loadProducts, 'products');
  const { data, error, loading, retry } = state;
  const [storedCategory, setCategory] = usePageState('products.category', ALL);
  const [storedCollection, setCollection] = usePageState('products.collection', ALL);
  const [query, setQuery] = usePageState('products.query', '');
  const deferredQuery = useDeferredValue(query);

  const categories = useMemo(() => data?.categories ?? [], [data]);
  const products = useMemo(() => data?.products ?? [], [data]);
  const { category, collection } = useMemo(
    () =>
      consistentProductSelection(categories, products, {
        category: storedCategory,
        collection: storedCollection,
      }),
    [categories, products, storedCategory, storedCollection],
  );
  useEffect(() => {
    if (data === null) return;
    if (category !== storedCategory) setCategory(category);
    if (collection !== storedCollection) setCollection(collection);
  }, [data, category, collection, storedCategory, storedCollection, setCategory, setCollection]);

  const categoryName = selectedCategoryName(categories, category);
  const scope = useMemo(
    () => productCollectionScope(products, categoryName),
    [products, categoryName],
  );
  const summaries = useMemo(() => summarizeProductCollections(scope), [scope]);
  const visible = useMemo(
    () => visibleProducts(products, categoryName, collection, deferredQuery),
    [products, categoryName, collection, deferredQuery],
  );
  const counts = useMemo(
    () => new Map(categories.map((item) => [item.id, productCategoryItemCount(products, item)])),
    [categories, products],
  );
  const finishedName = categories.find((item) => item.id === 'finished-products')?.category ?? null;

  const gridEnd = useRef<HTMLDivElement>(null);
  const rendered = useRenderedCount(
    visible.length,
    `${category}|${collection}|${deferredQuery}`,
    gridEnd,
  );
  const page = useRef<HTMLDivElement>(null);
  const rail = useRef<HTMLElement>(null);
  const productArea = useRef<HTMLDivElement>(null);
  const chosenCategory = useRef<string | null>(null);
  useRailHeight(page, rail);

  // Only a category the user chose scrolls: not a refresh, not a restored position.
  useLayoutEffect(() => {
    if (chosenCategory.current !== category) return;
    chosenCategory.current = null;
    const area = productArea.current;
    const railElement = rail.current;
    if (area === null || railElement === null) return;
    const railBottom = railElement.getBoundingClientRect().bottom;
    const areaTop = area.getBoundingClientRect().top;
    if (areaTop >= railBottom) return;
    const container = scrollContainerOf(area);
    if (container === null) return;
    const behaviour = container.style.scrollBehavior;
    container.style.scrollBehavior = 'auto';
    container.scrollTop += areaTop - railBottom;
    container.style.scrollBehavior = behaviour;
  }, [category]);

  const chooseCategory = (id: string) => {
    chosenCategory.current = id;
    setCategory(id);
    setCollection(ALL);
  };

  const status = <ContentRefreshStatus {...refreshStatusOf(state)} />;

  if (data === null) {
    return (
      <div className="products-page" ref={page}>
        <PageHeader status={status} />
        {error !== null && !loading ? (
          <ErrorState message={errorMessage(error, '产品内容载入失败')} onRetry={retry} />
        ) : (
          <ContentLoading variant="products" includeHeader={false} label="正在准备产品中心" />
        )}
      </div>
    );
  }

  const chosenCategoryRecord: ProductCategory | undefined = categories.find(
    (item) => item.id === category,
  );
  const toolbarLabel =
    collection !== ALL ? collection : (chosenCategoryRecord?.category ?? '全部产品与材质');
  return (
    <div className="products-page" ref={page}>
      <PageHeader status={status} />
      <nav className="product-rail" ref={rail} aria-label="产品系统">
        <CategoryTile
          Icon={Layers}
          label="全部产品"
          count={`${products.length} 项`}
          pressed={category === ALL}
          onChoose={() => chooseCategory(ALL)}
        />
        {categories.map((item) => (
          <CategoryTile
            key={item.id}
            Icon={CATEGORY_ICONS[item.id] ?? Layers}
            label={item.shortTitle}
            count={countText(counts.get(item.id) ?? 0)}
            pressed={category === item.id}
            onChoose={() => chooseCategory(item.id)}
          />
        ))}
      </nav>
      <div
        className={summaries.length > 0 ? 'products-body' : 'products-body products-body--wide'}
        ref={productArea}
      >
        {summaries.length > 0 && (
          <CollectionIndex
            categoryId={category}
            summaries={summaries}
            scopeCount={scope.length}
            selected={collection}
            onSelect={setCollection}
          />
        )}
        <section className="product-catalog" aria-label="产品列表">
          <div className="product-toolbar">
            <span className="product-toolbar__count">
              {String(visible.length).padStart(3, '0')}
            </span>
            <span className="product-toolbar__label">{toolbarLabel}</span>
            <SearchField
              className="product-search"
              value={query}
              onChange={setQuery}
              placeholder="搜索型号、系列或材质"
              clearLabel="清除搜索"
            />
          </div>
          {visible.length === 0 ? (
            <div className="product-empty" role="status">
              <p className="product-empty__title">该系列内容正在整理</p>
              <p className="product-empty__text">可切换到其他产品系统继续浏览。</p>
            </div>
          ) : (
            <ol className="product-grid">
              {visible.slice(0, rendered).map((product, index) => (
                <ProductCard
                  key={product.id}
                  product={product}
                  position={index + 1}
                  categoryName={product.category}
                  finishedName={finishedName}
                />
              ))}
            </ol>
          )}
          <div ref={gridEnd} aria-hidden="true" />
        </section>
      </div>
    </div>
  );
}
