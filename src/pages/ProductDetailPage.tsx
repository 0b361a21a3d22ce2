import { ArrowLeft, ChevronLeft, ChevronRight, Expand, RotateCw, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';

import { ContentLoading, ContentRefreshStatus } from '../components/ContentLoading';
import { ErrorState } from '../components/LoadingState';
import { refreshStatusOf } from '../components/refreshStatus';
import { ProgressiveImage } from '../components/ProgressiveImage';
import {
  decodedRouteSegment,
  productPath,
  productDetailMedia,
  productDetailSiblings,
  twoDigits,
  type ProductDetailMediaItem,
} from '../content/productRules';
import { loadProducts, type ProductItem } from '../content/products';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageState } from '../hooks/usePageState';
import { useProgressiveImage } from '../hooks/useProgressiveImage';
import { errorMessage } from '../services/remoteCatalog';
import '../styles/products.css';

const ROUTE_PREFIX = '/products/';

/** The product id of the address, decoded exactly once; null when it cannot be decoded. */
function productIdOf(pathname: string): string | null {
  return decodedRouteSegment(pathname.slice(ROUTE_PREFIX.length).split('/', 1)[0]);
}

/** Whether a key press belongs to a field the user is typing in. */
function fromTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

function mediaCaption(item: ProductDetailMediaItem): string | null {
  if (item.role === 'swatch') return item.label || '花色';
  if (item.role === 'style') return item.label || '款式';
  return null;
}

function MediaRail({
  media,
  active,
  onChoose,
}: {
  media: readonly ProductDetailMediaItem[];
  active: number;
  onChoose: (index: number) => void;
}) {
  return (
    <ol className="product-media-rail">
      {media.map((item, index) => {
        const caption = mediaCaption(item);
        return (
          <li key={`${index}-${item.displayUrl}`}>
            <button
              type="button"
              className="product-media-rail__item"
              aria-pressed={index === active}
              aria-label={item.label ? `查看${item.label}` : `查看第 ${index + 1} 张图片`}
              onClick={() => onChoose(index)}
            >
              <ProgressiveImage src={item.thumbnailUrl} alt="" loading="lazy" />
              {caption !== null && <span className="product-media-rail__caption">{caption}</span>}
            </button>
          </li>
        );
      })}
    </ol>
  );
}

function FullScreenView({ item, onClose }: { item: ProductDetailMediaItem; onClose: () => void }) {
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => close.current?.focus(), []);
  return (
    <div className="product-viewer" role="dialog" aria-modal="true" aria-label="全屏查看">
      <img className="product-viewer__image" src={item.displayUrl} alt={item.label} />
      <button
        ref={close}
        type="button"
        className="product-viewer__close"
        aria-label="关闭"
        onClick={onClose}
      >
        <X size={20} aria-hidden="true" />
        关闭
      </button>
    </div>
  );
}

function ProductStage({
  product,
  media,
  activeIndex,
  onChoose,
  onExpand,
}: {
  product: ProductItem;
  media: readonly ProductDetailMediaItem[];
  activeIndex: number;
  onChoose: (index: number) => void;
  onExpand: () => void;
}) {
  const active = media[activeIndex] ?? null;
  const picture = useProgressiveImage(active?.displayUrl ?? null, {
    thumbnailSrc: active?.thumbnailUrl ?? null,
  });
  let imageState = 'ready';
  if (picture.error) imageState = 'error';
  else if (picture.loading) imageState = 'loading';
  return (
    <div className="product-stage">
      <div className="product-stage__frame" onDoubleClick={onExpand}>
        {picture.src !== null && (
          <img
            className="product-stage__image"
            src={picture.src}
            alt={active?.label || product.title}
            data-image-state={imageState}
          />
        )}
        {active !== null && (
          <button
            type="button"
            className="product-stage__expand"
            aria-label="全屏查看"
            title="全屏查看"
            onClick={onExpand}
          >
            <Expand size={18} aria-hidden="true" />
          </button>
        )}
        {picture.error && (
          <button type="button" className="product-stage__retry" onClick={picture.retry}>
            <RotateCw size={15} aria-hidden="true" />
            图片未载入 · 重试
          </button>
        )}
      </div>
      {media.length > 1 && <MediaRail media={media} active={activeIndex} onChoose={onChoose} />}
    </div>
  );
}

function ProductDetail({
  product,
  products,
}: {
  product: ProductItem;
  products: readonly ProductItem[];
}) {
  const navigate = useNavigate();
  const siblings = useMemo(() => productDetailSiblings(products, product), [products, product]);
  const media = useMemo(() => productDetailMedia(product), [product]);
  const [storedIndex, setStoredIndex] = usePageState(`product.media:${product.id}`, 0);
  const activeIndex = Math.max(0, Math.min(storedIndex, media.length - 1));
  // The detail is keyed by product, so the view closes whenever the product changes.
  const [viewerOpen, setViewerOpen] = useState(false);
  const viewing = viewerOpen && media.length > 0;

  const position = siblings.findIndex((item) => item.id === product.id);
  const previous = position > 0 ? siblings[position - 1] : null;
  const next = position >= 0 && position < siblings.length - 1 ? siblings[position + 1] : null;
  const open = (target: ProductItem | null) => {
    if (target !== null) navigate(productPath(target.id), { replace: true });
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        setViewerOpen(false);
        return;
      }
      if (fromTextField(event.target) || viewing) return;
      const target =
        event.key === 'ArrowLeft' ? previous : event.key === 'ArrowRight' ? next : null;
      if (target === null) return;
      event.preventDefault();
      navigate(productPath(target.id), { replace: true });
    };
    addEventListener('keydown', onKey);
    return () => removeEventListener('keydown', onKey);
  }, [previous, next, viewing, navigate]);

  const eyebrow = product.collection?.trim() || product.category;
  return (
    <article className="product-detail" aria-label={product.title}>
      <ProductStage
        product={product}
        media={media}
        activeIndex={activeIndex}
        onChoose={setStoredIndex}
        onExpand={() => setViewerOpen(media.length > 0)}
      />
      <div className="product-info">
        <button type="button" className="product-info__back" onClick={() => navigate(-1)}>
          <ArrowLeft size={16} aria-hidden="true" />
          返回产品中心
        </button>
        <p className="product-info__eyebrow">{eyebrow}</p>
        <h2 className="product-info__title">{product.title}</h2>
        {product.subtitle && <p className="product-info__subtitle">{product.subtitle}</p>}
        {product.description && <p className="product-info__description">{product.description}</p>}
        {product.highlights.length > 0 && (
          <ul className="product-info__highlights" aria-label="产品亮点">
            {product.highlights.map((highlight, index) => (
              <li key={`${index}-${highlight}`}>{highlight}</li>
            ))}
          </ul>
        )}
        {position >= 0 && (
          <div className="product-info__siblings">
            <button
              type="button"
              aria-label="上一个产品"
              disabled={previous === null}
              onClick={() => open(previous)}
            >
              <ChevronLeft size={18} aria-hidden="true" />
            </button>
            <span className="product-info__position">
              {twoDigits(position + 1)} / {twoDigits(siblings.length)}
            </span>
            <button
              type="button"
              aria-label="下一个产品"
              disabled={next === null}
              onClick={() => open(next)}
            >
              <ChevronRight size={18} aria-hidden="true" />
            </button>
          </div>
        )}
      </div>
      {viewing && <FullScreenView item={media[activeIndex]} onClose={() => setViewerOpen(false)} />}
    </article>
  );
}

/** One product: its pictures, texts and the way to its siblings. */
export function ProductDetailPage() {
  const { pathname } = useLocation();
  const productId = productIdOf(pathname);
  const state = useAsyncData(loadProducts, 'products');
  const { data, error, loading, retry } = state;

  if (data === null) {
    if (error !== null && !loading) {
      return (
        <div className="product-detail-page">
          <ErrorState message={errorMessage(error, '产品内容载入失败')} onRetry={retry} />
        </div>
      );
    }
    return <ContentLoading variant="detail" title="产品详情" label="正在准备产品详情" />;
  }

  const product =
    productId === null ? undefined : data.products.find((item) => item.id === productId);
  return (
    <div className="product-detail-page">
      <ContentRefreshStatus {...refreshStatusOf(state)} />
      {product === undefined ? (
        <div className="product-missing" role="status">
          <p className="product-missing__title">未找到该产品</p>
          <Link to="/products" className="product-missing__link">
            返回产品中心
          </Link>
        </div>
      ) : (
        <ProductDetail key={product.id} product={product} products={data.products} />
      )}
    </div>
  );
}
