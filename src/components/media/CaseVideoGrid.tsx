import { Film, Play } from 'lucide-react';
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type RefObject,
} from 'react';

import type { CaseVideoItem } from '../../services/remoteCatalog';
import {
  caseCaption,
  estimatedBatchHeight,
  GRID_BATCH_SIZE,
  gridBatches,
  isLandscape,
  type GridBatch,
  type GridLayout,
} from './caseVideoRules';
import { paintSoftFill, SOFT_FILL_HEIGHT, SOFT_FILL_WIDTH } from './softFill';

const RANGE_MARGIN = '600px 0px 600px 0px';

const batchOf = (index: number) => Math.floor(index / GRID_BATCH_SIZE);

interface BatchMeasure {
  readonly height: number;
  readonly layoutKey: string;
  readonly count: number;
}

export interface CaseVideoGridProps {
  readonly videos: readonly CaseVideoItem[];
  readonly categoryTitles: ReadonlyMap<string, string>;
  readonly scrollContainer: RefObject<HTMLElement | null>;
  readonly onSelect: (index: number, card: HTMLElement) => void;
  readonly focusIndex?: number | null;
  readonly onFocusApplied?: () => void;
}

const layoutKeyOf = (layout: GridLayout) => `${layout.columns}|${layout.width.toFixed(1)}`;

/** The grid's columns, gaps and caption height, read from a rendered batch; null when hidden. */
function measureLayout(batch: HTMLElement): GridLayout | null {
  const style = getComputedStyle(batch);
  const columns = style.gridTemplateColumns.split(' ').filter(Boolean).length;
  const width = batch.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const card = batch.querySelector<HTMLElement>('.case-card');
  const caption = card?.querySelector<HTMLElement>('.case-card__caption');
  const height = batch.getBoundingClientRect().height;
  if (!(width > 0) || !(height > 0) || columns === 0 || card == null || caption == null)
    return null;
  return {
    columns,
    width,
    columnGap: parseFloat(style.columnGap) || 0,
    rowGap: parseFloat(style.rowGap) || 0,
    captionHeight:
      caption.getBoundingClientRect().height + (parseFloat(getComputedStyle(card).rowGap) || 0),
  };
}

const CaseCard = memo(function CaseCard({
  video,
  index,
  caption,
  onSelect,
}: {
  video: CaseVideoItem;
  index: number;
  caption: string;
  onSelect: (index: number, card: HTMLElement) => void;
}) {
  const fill = useRef<HTMLCanvasElement>(null);
  return (
    <button
      type="button"
      className={isLandscape(video) ? 'case-card case-card--landscape' : 'case-card'}
      data-index={index}
      onClick={(event) => onSelect(index, event.currentTarget)}
    >
      <span className="case-card__frame">
        {video.coverUrl === undefined ? (
          <Film className="case-card__placeholder" aria-hidden />
        ) : (
          <>
            <canvas
              ref={fill}
              className="case-card__fill"
              width={SOFT_FILL_WIDTH}
              height={SOFT_FILL_HEIGHT}
              aria-hidden
            />
            <img
              className="case-card__cover"
              src={video.coverUrl}
              alt=""
              loading="lazy"
              decoding="async"
              onLoad={(event) => {
                if (fill.current) paintSoftFill(fill.current, event.currentTarget);
              }}
            />
          </>
        )}
        <span className="case-card__play" aria-hidden>
          <Play />
        </span>
        {video.duration && <span className="case-card__duration">{video.duration}</span>}
      </span>
      <span className="case-card__caption">
        <span className="case-card__title">{video.title}</span>
        <span className="case-card__subtitle">{caption}</span>
      </span>
    </button>
  );
});

/**
 * The case videos in batches of 60; only batches within 600 px of the view are rendered, the others
 * keep their measured height as an empty block with one hidden button for keyboard users.
 */
export function CaseVideoGrid({
  videos,
  categoryTitles,
  scrollContainer,
  onSelect,
  focusIndex = null,
  onFocusApplied,
}: CaseVideoGridProps) {
  const batches = useMemo(() => gridBatches(videos.length), [videos.length]);
  const elements = useRef(new Map<number, HTMLElement>());
  const [inRange, setInRange] = useState<ReadonlySet<number>>(() => new Set([0]));
  const [observerFailed, setObserverFailed] = useState(false);
  const [layout, setLayout] = useState<GridLayout | null>(null);
  const [measures, setMeasures] = useState<ReadonlyMap<number, BatchMeasure>>(() => new Map());
  const [focusedBatch, setFocusedBatch] = useState<number | null>(null);
  const [revealedBatch, setRevealedBatch] = useState<number | null>(null);
  const pendingFocus = useRef<number | null>(null);
  const appliedFocus = useRef<number | null>(null);
  const observerRef = useRef<IntersectionObserver | null>(null);
  const backwards = useRef(false);
  const layoutRef = useRef(layout);
  useLayoutEffect(() => {
    layoutRef.current = layout;
  });

  const watching = typeof IntersectionObserver !== 'undefined' && !observerFailed;
  const requestedBatch = focusIndex === null ? null : batchOf(focusIndex);
  const rendered = (batch: GridBatch) =>
    !watching ||
    layout === null ||
    inRange.has(batch.index) ||
    focusedBatch === batch.index ||
    requestedBatch === batch.index ||
    revealedBatch === batch.index;

  /** A rendered batch's height, layout and card count, taken as it leaves the range. */
  const measureBatch = useCallback((index: number): BatchMeasure | null => {
    const element = elements.current.get(index);
    const current = layoutRef.current;
    if (element === undefined || current === null || element.dataset.rendered !== 'true') {
      return null;
    }
    return {
      height: element.getBoundingClientRect().height,
      layoutKey: layoutKeyOf(current),
      count: element.querySelectorAll('.case-card').length,
    };
  }, []);

  // Which batches lie within reach of the view; a batch leaving it is measured first.
  useEffect(() => {
    const root = scrollContainer.current;
    if (typeof IntersectionObserver === 'undefined' || root === null) return undefined;
    const onEntries = (entries: IntersectionObserverEntry[]) => {
      const left = new Map<number, BatchMeasure>();
      const reached = new Set<number>();
      for (const entry of entries) {
        const index = Number((entry.target as HTMLElement).dataset.batch);
        if (entry.isIntersecting) reached.add(index);
        else {
          const measure = measureBatch(index);
          if (measure !== null) left.set(index, measure);
        }
      }
      if (left.size > 0) setMeasures((previous) => new Map([...previous, ...left]));
      setInRange((previous) => {
        const next = new Set([...previous].filter((index) => !left.has(index)));
        for (const entry of entries) {
          const index = Number((entry.target as HTMLElement).dataset.batch);
          if (reached.has(index)) next.add(index);
          else next.delete(index);
        }
        return next.size === previous.size && [...next].every((index) => previous.has(index))
          ? previous
          : next;
      });
    };
    let observer: IntersectionObserver;
    try {
      observer = new IntersectionObserver(onEntries, { root, rootMargin: RANGE_MARGIN });
    } catch {
      // Without a working observer every batch stays rendered.
      queueMicrotask(() => setObserverFailed(true));
      return undefined;
    }
    for (const element of elements.current.values()) observer.observe(element);
    observerRef.current = observer;
    return () => {
      observer.disconnect();
      observerRef.current = null;
    };
  }, [scrollContainer, measureBatch]);

  // One stable ref callback for every batch element (it reads the batch from the element), so
  // a render does not observe its batches again.
  const batchRef = useCallback((element: HTMLElement | null) => {
    if (element === null) return undefined;
    const index = Number(element.dataset.batch);
    elements.current.set(index, element);
    observerRef.current?.observe(element);
    return () => {
      observerRef.current?.unobserve(element);
      if (elements.current.get(index) === element) elements.current.delete(index);
    };
  }, []);

  // The layout, read again whenever the first rendered batch or its caption changes size.
  useLayoutEffect(() => {
    const first = [...elements.current.values()].find(
      (element) => element.dataset.rendered === 'true',
    );
    if (first === undefined) return undefined;
    const update = () => {
      const next = measureLayout(first);
      setLayout((current) =>
        next === null ||
        current === null ||
        layoutKeyOf(current) !== layoutKeyOf(next) ||
        current.captionHeight !== next.captionHeight
          ? next
          : current,
      );
    };
    update();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(update);
    observer.observe(first);
    const caption = first.querySelector('.case-card__caption');
    if (caption !== null) observer.observe(caption);
    return () => observer.disconnect();
  });

  // Shift+Tab into a hidden batch lands on its last card.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Tab') backwards.current = event.shiftKey;
    };
    document.addEventListener('keydown', onKeyDown, true);
    return () => document.removeEventListener('keydown', onKeyDown, true);
  }, []);

  // Focus asked for by a hidden batch's button, or by the page (an append's first new card,
  // applied once per request).
  useLayoutEffect(() => {
    if (focusIndex === null) appliedFocus.current = null;
    const fromPage = focusIndex !== appliedFocus.current ? focusIndex : null;
    const target = pendingFocus.current ?? fromPage;
    if (target === null) return;
    const card = elements.current
      .get(batchOf(target))
      ?.querySelector<HTMLElement>(`.case-card[data-index="${target}"]`);
    if (card == null) return;
    card.focus({ preventScroll: pendingFocus.current === null });
    if (pendingFocus.current !== null) pendingFocus.current = null;
    else {
      appliedFocus.current = target;
      onFocusApplied?.();
    }
  });

  const layoutKey = layout === null ? null : layoutKeyOf(layout);
  return (
    <div className="case-grid">
      {batches.map((batch) => {
        const count = batch.end - batch.start;
        if (rendered(batch)) {
          return (
            <div
              key={batch.index}
              ref={batchRef}
              className="case-grid__batch"
              data-batch={batch.index}
              data-rendered="true"
              onFocus={() => {
                setFocusedBatch(batch.index);
                setRevealedBatch(null);
              }}
              onBlur={(event) => {
                if (!event.currentTarget.contains(event.relatedTarget as Node | null)) {
                  setFocusedBatch((current) => (current === batch.index ? null : current));
                }
              }}
            >
              {videos.slice(batch.start, batch.end).map((video, offset) => (
                <CaseCard
                  key={video.id}
                  video={video}
                  index={batch.start + offset}
                  caption={caseCaption(video, categoryTitles)}
                  onSelect={onSelect}
                />
              ))}
            </div>
          );
        }
        const measure = measures.get(batch.index);
        const height =
          measure !== undefined && measure.layoutKey === layoutKey && measure.count === count
            ? measure.height
            : estimatedBatchHeight(count, layout);
        const reveal = () => {
          pendingFocus.current = backwards.current ? batch.end - 1 : batch.start;
          setRevealedBatch(batch.index);
        };
        return (
          <div
            key={batch.index}
            ref={batchRef}
            className="case-grid__spacer"
            data-batch={batch.index}
            data-rendered="false"
            style={{ height }}
          >
            <button type="button" className="case-grid__reveal" onFocus={reveal} onClick={reveal}>
              显示第 {batch.start + 1}–{batch.end} 条案例
            </button>
          </div>
        );
      })}
    </div>
  );
}
