import { RotateCw, SearchX } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { ContentLoading, ContentRefreshStatus } from '../components/ContentLoading';
import { CaseVideoGrid } from '../components/media/CaseVideoGrid';
import {
  ALL_CATEGORIES,
  appendMarginPx,
  caseSourceStatus,
  caseVideoTabs,
  effectiveCaseSource,
  effectiveCategory,
  filterCaseVideos,
  FIRST_VISIBLE_COUNT,
  footerText,
  groupedCount,
  nextVisibleCount,
} from '../components/media/caseVideoRules';
import { refreshStatusOf } from '../components/refreshStatus';
import { SearchField } from '../components/SearchField';
import { CaseReelPlayer } from '../components/videos/CaseReelPlayer';
import { loadCaseVideoPage } from '../content/caseVideos';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageScrollRestoration } from '../hooks/usePageScrollRestoration';
import { usePageState } from '../hooks/usePageState';
import type { CaseVideoItem } from '../services/remoteCatalog';
import { errorMessage } from '../services/remoteCatalog';
import '../styles/videos.css';

interface OpenReel {
  readonly videos: readonly CaseVideoItem[];
  readonly index: number;
  readonly scrollTop: number;
  readonly card: HTMLElement;
}

export function CaseVideosPage() {
  const state = useAsyncData(loadCaseVideoPage, 'case-videos');
  const [category, setCategory] = usePageState('case-videos.category', ALL_CATEGORIES);
  const [query, setQuery] = usePageState('case-videos.query', '');
  const [visibleCount, setVisibleCount] = usePageState(
    'case-videos.visible-count',
    FIRST_VISIBLE_COUNT,
  );
  const scroller = useRef<HTMLDivElement>(null);
  const footer = useRef<HTMLDivElement>(null);
  usePageScrollRestoration(scroller);

  const catalog = state.data?.catalog ?? null;
  const tabs = useMemo(() => (catalog === null ? [] : caseVideoTabs(catalog)), [catalog]);
  const activeCategory = effectiveCategory(tabs, category);
  const filtered = useMemo(
    () => (catalog === null ? [] : filterCaseVideos(catalog.videos, activeCategory, query)),
    [catalog, activeCategory, query],
  );
  const categoryTitles = useMemo(
    () => new Map((catalog?.categories ?? []).map((entry) => [entry.id, entry.title])),
    [catalog],
  );
  const total = filtered.length;
  const shownCount = Math.min(visibleCount, total);
  const shown = useMemo(() => filtered.slice(0, shownCount), [filtered, shownCount]);

  const [reel, setReel] = useState<OpenReel | null>(null);
  const [focusIndex, setFocusIndex] = useState<number | null>(null);
  const appending = useRef<number | null>(null);
  const closedReel = useRef<OpenReel | null>(null);

  const changeFilter = (apply: () => void) => {
    apply();
    setVisibleCount(FIRST_VISIBLE_COUNT);
    setReel(null);
    setFocusIndex(null);
    appending.current = null;
    scroller.current?.scrollTo({ top: 0 });
  };

  /** One more step of cards, unless the player is open or the last step is still rendering. */
  const append = useCallback(
    (moveFocus: boolean) => {
      if (reel !== null || appending.current !== null || shownCount >= total) return;
      appending.current = scroller.current?.scrollTop ?? 0;
      setVisibleCount(nextVisibleCount(shownCount, total));
      if (moveFocus) setFocusIndex(shownCount);
    },
    [reel, shownCount, total, setVisibleCount],
  );

  // The scroll position holds across an append; the next one may start once it has rendered.
  useLayoutEffect(() => {
    const held = appending.current;
    if (held === null) return undefined;
    if (scroller.current !== null) scroller.current.scrollTop = held;
    const frame = requestAnimationFrame(() => {
      appending.current = null;
    });
    return () => cancelAnimationFrame(frame);
  }, [shownCount]);

  // Each time the footer comes within reach it appends one step, then it is observed afresh, so
  // a footer that stays in view keeps appending one step per observation.
  useEffect(() => {
    const root = scroller.current;
    const target = footer.current;
    if (
      root === null ||
      target === null ||
      reel !== null ||
      shownCount >= total ||
      typeof IntersectionObserver === 'undefined'
    ) {
      return undefined;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) append(false);
      },
      { root, rootMargin: `0px 0px ${appendMarginPx(root.clientHeight)}px 0px` },
    );
    observer.observe(target);
    return () => observer.disconnect();
  }, [append, reel, shownCount, total]);

  // The player closes when the page's data go away.
  if (catalog === null && reel !== null) setReel(null);

  // Closing the player returns to where it was opened from.
  useLayoutEffect(() => {
    const closed = closedReel.current;
    if (reel !== null || closed === null) return;
    closedReel.current = null;
    if (scroller.current !== null) scroller.current.scrollTop = closed.scrollTop;
    if (closed.card.isConnected) closed.card.focus({ preventScroll: true });
  }, [reel]);

  const openReel = useCallback(
    (index: number, card: HTMLElement) =>
      setReel({ videos: filtered, index, scrollTop: scroller.current?.scrollTop ?? 0, card }),
    [filtered],
  );
  const closeReel = useCallback(() => {
    setReel((current) => {
      closedReel.current = current;
      return null;
    });
  }, []);

  const source = state.data === null ? null : effectiveCaseSource(state.data.source, state.stale);

  return (
    <div className="case-videos-page" ref={scroller}>
      <header className="case-videos-header">
        <div className="case-videos-header__copy">
          <p className="case-videos-header__eyebrow">VELMO · CASE REELS</p>
          <h2 className="case-videos-header__title">案例视频</h2>
          <p className="case-videos-header__text">
            以竖屏实景为主线，快速浏览空间落地、收纳细节与工艺表现。
          </p>
        </div>
        <div className="case-videos-header__summary">
          <span className="case-videos-header__status">{caseSourceStatus(source)}</span>
          <span className="case-videos-header__count">
            <strong>{catalog === null ? '—' : groupedCount(catalog.videos.length)}</strong>
            条案例影像
          </span>
          <ContentRefreshStatus
            {...refreshStatusOf(state)}
            className="case-videos-header__refresh"
          />
        </div>
      </header>

      {catalog === null && state.loading && (
        <ContentLoading
          variant="videos"
          videoAspect="portrait"
          includeHeader={false}
          embedded
          label="正在准备案例视频"
        />
      )}
      {catalog === null && !state.loading && (
        <div className="case-videos-error" role="alert">
          <h3>案例视频暂时无法打开</h3>
          <p>{errorMessage(state.error, '内容载入失败')}</p>
          <button type="button" onClick={state.retry}>
            <RotateCw aria-hidden />
            重新同步
          </button>
        </div>
      )}

      {catalog !== null && (
        <>
          <div className="case-videos-toolbar">
            <div className="case-videos-tabs" role="group" aria-label="案例视频分类">
              {tabs.map((tab) => (
                <button
                  key={tab.id}
                  type="button"
                  className="case-videos-tab"
                  aria-pressed={tab.id === activeCategory}
                  onClick={() => changeFilter(() => setCategory(tab.id))}
                >
                  {tab.title}
                  <span className="case-videos-tab__count">{tab.count}</span>
                </button>
              ))}
            </div>
            <SearchField
              className="case-videos-search"
              value={query}
              onChange={(value) => changeFilter(() => setQuery(value))}
              placeholder="搜索视频标题"
              clearLabel="清除搜索"
            />
          </div>

          {total === 0 ? (
            <div className="case-videos-empty">
              <SearchX aria-hidden />
              <p className="case-videos-empty__title">没有找到匹配的视频</p>
              <p>换一个分类或关键词继续查看。</p>
            </div>
          ) : (
            <>
              <CaseVideoGrid
                videos={shown}
                categoryTitles={categoryTitles}
                scrollContainer={scroller}
                onSelect={openReel}
                focusIndex={focusIndex}
                onFocusApplied={() => setFocusIndex(null)}
              />
              <div className="case-videos-footer" ref={footer}>
                <p role="status" aria-live="polite">
                  {footerText(shownCount, total)}
                </p>
                {shownCount < total && (
                  <button type="button" className="case-videos-more" onClick={() => append(true)}>
                    继续浏览
                  </button>
                )}
              </div>
            </>
          )}
        </>
      )}

      {reel !== null && (
        <CaseReelPlayer
          videos={reel.videos}
          startIndex={reel.index}
          categoryTitles={categoryTitles}
          onClose={closeReel}
        />
      )}
    </div>
  );
}
