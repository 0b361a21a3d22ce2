import { useEffect, useState } from 'react';

export type ContentLoadingVariant =
  'products' | 'documents' | 'videos' | 'showroom' | 'detail' | 'company';

export interface ContentLoadingProps {
  readonly variant?: ContentLoadingVariant;
  readonly label?: string;
  readonly title?: string;
  readonly eyebrow?: string;
  readonly includeHeader?: boolean;
  readonly includeFilters?: boolean;
  readonly embedded?: boolean;
  readonly videoAspect?: 'landscape' | 'portrait';
  readonly videoLayout?: 'featured' | 'grid' | 'courses' | 'recordings';
  readonly className?: string;
}

export const DEFAULT_LOADING_LABEL = '正在准备内容';

const VARIANTS_WITH_FILTERS = new Set<ContentLoadingVariant>(['products', 'documents', 'videos']);

const Bar = ({ kind }: { kind: string }) => <span className={`skeleton skeleton--${kind}`} />;

const times = (count: number) => Array.from({ length: count }, (_, index) => index);

function Header({ title, eyebrow }: { title?: string; eyebrow?: string }) {
  return (
    <div className="content-loading__header">
      <div className="content-loading__heading">
        {title === undefined ? (
          <>
            <Bar kind="eyebrow" />
            <Bar kind="title" />
          </>
        ) : (
          <>
            {eyebrow && <p className="content-loading__eyebrow">{eyebrow}</p>}
            <h1 className="content-loading__title">{title}</h1>
          </>
        )}
      </div>
      <Bar kind="search" />
    </div>
  );
}

function FeatureBody() {
  return (
    <div className="content-loading__feature">
      <Bar kind="feature-image" />
      <div className="content-loading__copy">
        <Bar kind="short" />
        <Bar kind="title" />
        {times(2).map((group) => (
          <div key={group} className="content-loading__lines">
            <Bar kind="line" />
            <Bar kind="line" />
          </div>
        ))}
        <Bar kind="action" />
      </div>
    </div>
  );
}

function DocumentsBody() {
  return (
    <div className="content-loading__documents">
      <Bar kind="results-heading" />
      {times(6).map((row) => (
        <div key={row} className="content-loading__document-row">
          <Bar kind="file-icon" />
          <div className="content-loading__document-text">
            <Bar kind="meta" />
            <Bar kind="row-title" />
            <Bar kind="line" />
          </div>
          <Bar kind="meta" />
          <Bar kind="arrow" />
        </div>
      ))}
    </div>
  );
}

function ProductsBody() {
  return (
    <div className="content-loading__products">
      <div className="content-loading__index">
        {times(10).map((row) => (
          <Bar key={row} kind="index-row" />
        ))}
      </div>
      <div className="content-loading__catalog">
        <Bar kind="toolbar" />
        <div className="content-loading__grid content-loading__grid--products">
          {times(10).map((card) => (
            <Bar key={card} kind="card" />
          ))}
        </div>
      </div>
    </div>
  );
}

function ShowroomBody() {
  return (
    <div className="content-loading__showroom">
      <Bar kind="canvas" />
      <div className="content-loading__rail">
        {times(7).map((item) => (
          <Bar key={item} kind="rail-item" />
        ))}
      </div>
    </div>
  );
}

function videoCardCount(aspect: string, layout: string): number {
  if (aspect === 'portrait') return 6;
  if (layout === 'featured') return 3;
  if (layout === 'courses' || layout === 'recordings') return 2;
  return 4;
}

function CardsBody({ aspect, layout }: { aspect: string; layout: string }) {
  return (
    <div
      className={`content-loading__grid content-loading__grid--${layout} content-loading__grid--${aspect}`}
    >
      {times(videoCardCount(aspect, layout)).map((card) => (
        <Bar key={card} kind="card" />
      ))}
    </div>
  );
}

/** A skeleton in the proportions of the page it stands for; it never shows made-up text. */
export function ContentLoading({
  variant = 'documents',
  label = DEFAULT_LOADING_LABEL,
  title,
  eyebrow,
  includeHeader = true,
  includeFilters = true,
  embedded = false,
  videoAspect = 'landscape',
  videoLayout = 'featured',
  className,
}: ContentLoadingProps) {
  const classes = ['content-loading', embedded ? 'content-loading--embedded' : '', className ?? '']
    .filter(Boolean)
    .join(' ');
  return (
    <div className={classes} aria-busy="true" aria-label={label} data-loading-variant={variant}>
      <span className="visually-hidden" role="status">
        {label}
      </span>
      {includeHeader && <Header title={title} eyebrow={eyebrow} />}
      {includeFilters && VARIANTS_WITH_FILTERS.has(variant) && (
        <div className="content-loading__filters">
          {times(8).map((filter) => (
            <Bar key={filter} kind="filter" />
          ))}
        </div>
      )}
      {variant === 'showroom' && <ShowroomBody />}
      {(variant === 'detail' || variant === 'company') && <FeatureBody />}
      {variant === 'documents' && <DocumentsBody />}
      {variant === 'products' && <ProductsBody />}
      {variant === 'videos' && <CardsBody aspect={videoAspect} layout={videoLayout} />}
    </div>
  );
}

/** How long a background refresh stays invisible, so quick checks never flash. */
export const REFRESH_INDICATOR_DELAY_MS = 240;

export interface ContentRefreshStatusProps {
  readonly refreshing: boolean;
  readonly stale: boolean;
  readonly updateAvailable: boolean;
  readonly error: Error | null;
  readonly onRetry?: () => void;
  readonly className?: string;
}

function useDelayedFlag(flag: boolean, delayMs: number): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!flag) return undefined;
    const timer = setTimeout(() => setShown(true), delayMs);
    return () => {
      clearTimeout(timer);
      setShown(false);
    };
  }, [flag, delayMs]);
  return flag && shown;
}

/** The quiet line beside content that came from a cache or is being refreshed. */
export function ContentRefreshStatus({
  refreshing,
  stale,
  updateAvailable,
  error,
  onRetry,
  className,
}: ContentRefreshStatusProps) {
  const refreshingShown = useDelayedFlag(refreshing, REFRESH_INDICATOR_DELAY_MS);
  const needsAction = stale || error !== null || updateAvailable;
  if (!needsAction && !refreshingShown) return null;
  let message = '正在同步最新内容';
  if (updateAvailable) message = '有新内容可更新';
  else if (stale) message = '暂未同步，正在显示上次内容';
  else if (error !== null) message = '内容暂时无法更新';
  let action = '重试';
  if (refreshing) action = '同步中';
  else if (updateAvailable) action = '更新内容';
  return (
    <div className={['content-refresh-status', className ?? ''].filter(Boolean).join(' ')}>
      <span role="status" aria-live="polite">
        {message}
      </span>
      {onRetry && needsAction && (
        <button
          type="button"
          className="content-refresh-status__button"
          disabled={refreshing}
          onClick={onRetry}
        >
          {action}
        </button>
      )}
    </div>
  );
}
