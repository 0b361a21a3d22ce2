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
            <img
              className="case-card__fill"
              src={video.coverUrl}
              alt=""
              loading="lazy"
              decoding="async"
            />
            <img
              className="case-card__cover"
              src={video.coverUrl}
              alt=""
              loading="lazy"
              decoding="async"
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
  const [watching, setWatching] = useState(true);
  const [layout, setLayout] = useState<GridLayout | null>(null);
  const measures = useRef(new Map<number, BatchMeasure>());
  const [focusedBatch, setFocusedBatch] = useState<number | null>(null);
  const [pendingFocus, setPendingFocus] = useState<number | null>(null);
  const observerRef = useRef<IntersectionObserver | null>(null);
  const backwards = useRef(false);
  const layoutRef = useRef(layout);
  layoutRef.current = layout;

  const requestedBatch = focusIndex === null ? null : batchOf(focusIndex);
  const pendingBatch = pendingFocus === null ? null : batchOf(pendingFocus);
  const rendered = (batch: GridBatch) =>
    !watching ||
    layout === null ||
    inRange.has(batch.index) ||
    focusedBatch === batch.index ||
    requestedBatch === batch.index ||
    pendingBatch === batch.index;

  const measureBatch = useCallback((index: number) => {
    const element = elements.current.get(index);
    const current = layoutRef.current;
    if (element === undefined || current === null || element.dataset.rendered !== 'true') return;
    measures.current.set(index, {
      height: element.getBoundingClientRect().height,
      layoutKey: layoutKeyOf(current),
      count: element.querySelectorAll('.case-card').length,
    });
  }, []);

  // Which batches lie within reach of the view; a batch leaving it is measured first.
  useEffect(() => {
    const root = scrollContainer.current;
    if (typeof IntersectionObserver === 'undefined' || root === null) {
      setWatching(false);
      return undefined;
    }
    let observer: IntersectionObserver;
    try {
      observer = new IntersectionObserver(
        (entries) => {
          setInRange((previous) => {
            const next = new Set(previous);
            for (const entry of entries) {
              const index = Number((entry.target as HTMLElement).dataset.batch);
              if (entry.isIntersecting) next.add(index);
              else if (next.delete(index)) measureBatch(index);
            }
            return next.size === previous.size && [...next].every((index) => previous.has(index))
              ? previous
              : next;
          });
        },
        { root, rootMargin: RANGE_MARGIN },
      );
    } catch {
      setWatching(false);
      return undefined;
    }
    setWatching(true);
    for (const element of elements.current.values()) observer.observe(element);
    observerRef.current = observer;
    return () => {
      observer.disconnect();
      observerRef.current = null;
    };
  }, [scrollContainer, measureBatch]);

  // One stable ref callback per batch, so a render does not observe its batches again.
  const refCallbacks = useRef(new Map<number, (element: HTMLElement | null) => void>());
  const batchRef = (index: number) => {
    let callback = refCallbacks.current.get(index);
    if (callback === undefined) {
      callback = (element) => {
        const previous = elements.current.get(index);
        if (previous !== undefined && previous !== element) {
          observerRef.current?.unobserve(previous);
          elements.current.delete(index);
        }
        if (element === null) return;
        elements.current.set(index, element);
        observerRef.current?.observe(element);
      };
      refCallbacks.current.set(index, callback);
    }
    return callback;
  };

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

  // Focus asked for by the page (an append's first new card) or by a hidden batch's button; the
  // page's request is applied once.
  const appliedFocus = useRef<number | null>(null);
  if (focusIndex === null) appliedFocus.current = null;
  const target = pendingFocus ?? (appliedFocus.current === focusIndex ? null : focusIndex);
  useLayoutEffect(() => {
    if (target === null) return;
    const card = elements.current
      .get(batchOf(target))
      ?.querySelector<HTMLElement>(`.case-card[data-index="${target}"]`);
    if (card == null) return;
    card.focus({ preventScroll: pendingFocus === null });
    if (pendingFocus !== null) setPendingFocus(null);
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
              ref={batchRef(batch.index)}
              className="case-grid__batch"
              data-batch={batch.index}
              data-rendered="true"
              onFocus={() => setFocusedBatch(batch.index)}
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
        const measure = measures.current.get(batch.index);
        const height =
          measure !== undefined && measure.layoutKey === layoutKey && measure.count === count
            ? measure.height
            : estimatedBatchHeight(count, layout);
        const reveal = () => setPendingFocus(backwards.current ? batch.end - 1 : batch.start);
        return (
          <div
            key={batch.index}
            ref={batchRef(batch.index)}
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
