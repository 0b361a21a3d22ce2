import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef } from 'react';

import { ContentLoading, ContentRefreshStatus } from '../components/ContentLoading';
import { refreshStatusOf } from '../components/refreshStatus';
import {
  aliasedTitle,
  correctedShowroomSelection,
  effectiveShowroomSelection,
  normalizedTitleAliases,
  relativeItemIndex,
  resolveVisibleShowroomTopCategories,
  searchShowroomCategories,
  showroomTree,
  shownCategoryTitle,
} from '../components/media/showroomCatalog';
import { isTextEntryTarget, showroomKeyAction } from '../components/media/showroomInput';
import {
  ShowroomCategoryPanel,
  type CategoryEntry,
} from '../components/showroom/ShowroomCategoryPanel';
import { pictureCount, ThumbnailRail, TopCategoryRail } from '../components/showroom/ShowroomRails';
import { ShowroomStage } from '../components/showroom/ShowroomStage';
import { useShowroomSave } from '../components/showroom/showroomSave';
import { useLegacyCaseQuery } from '../components/showroom/useLegacyCaseQuery';
import { useShowroomPresentation } from '../components/showroom/useShowroomPresentation';
import { loadShowroom, SHOWROOM_MODULES } from '../content/showroom';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageState } from '../hooks/usePageState';
import type { CaseGalleryCategory, CaseGalleryItem } from '../services/remoteCatalog';
import { errorMessage } from '../services/remoteCatalog';
import '../styles/showroom.css';

const DEFAULT_TOP = '20371064';

const SOURCE_LABELS: Readonly<Record<string, string>> = {
  network: '目录已同步',
  'stale-cache': '正在使用本地目录',
  cache: '目录已就绪',
};

function sourceLabel(source: string | undefined, stale: boolean): string {
  if (stale) return SOURCE_LABELS['stale-cache'];
  const effective = source === 'stale-cache' ? 'cache' : source;
  return (effective !== undefined && SOURCE_LABELS[effective]) || '载入展厅';
}

/** Fetches the neighbours' display pictures in the background, each address once. */
function usePreloadedNeighbours(items: readonly CaseGalleryItem[], activeIndex: number) {
  const held = useRef<HTMLImageElement[]>([]);
  useEffect(() => {
    if (items.length < 2) return;
    const addresses = new Set([
      items[relativeItemIndex(items.length, activeIndex, 1)].displayUrl,
      items[relativeItemIndex(items.length, activeIndex, -1)].displayUrl,
    ]);
    held.current = [...addresses].map((address) => {
      const picture = new Image();
      picture.decoding = 'async';
      picture.src = address;
      return picture;
    });
  }, [items, activeIndex]);
}

/** The smart showroom: top systems, the category panel, the stage and the thumbnail rail. */
export function SmartShowroomPage() {
  const state = useAsyncData(loadShowroom, SHOWROOM_MODULES);
  const { data, error, loading, refreshing, stale, retry } = state;
  const [storedTop, setStoredTop] = usePageState('showroom.top-category', DEFAULT_TOP);
  const [storedCategory, setStoredCategory] = usePageState('showroom.category', DEFAULT_TOP);
  const [storedItem, setStoredItem] = usePageState<string | null>('showroom.item', null);
  const [query, setQuery] = usePageState('showroom.query', '');
  const [panelOpen, setPanelOpen] = usePageState('showroom.filter-open', true);

  const catalog = data?.catalog ?? null;
  const policy = data?.policy ?? null;
  const tree = useMemo(() => (catalog === null ? null : showroomTree(catalog)), [catalog]);
  const aliases = useMemo(() => normalizedTitleAliases(policy?.titleAliases ?? {}), [policy]);
  const tops = useMemo(
    () =>
      catalog === null || policy === null
        ? []
        : resolveVisibleShowroomTopCategories(catalog, policy),
    [catalog, policy],
  );
  const stored = useMemo(
    () => ({ top: storedTop, category: storedCategory, item: storedItem }),
    [storedTop, storedCategory, storedItem],
  );
  const selection = useMemo(
    () => (tree === null ? null : effectiveShowroomSelection(tree, tops, stored)),
    [tree, tops, stored],
  );

  useEffect(() => {
    if (tree === null) return;
    const corrected = correctedShowroomSelection(tree, tops, stored);
    if (corrected === null) return;
    setStoredTop(corrected.top);
    setStoredCategory(corrected.category);
    setStoredItem(corrected.item);
  }, [tree, tops, stored, setStoredTop, setStoredCategory, setStoredItem]);

  const titleOf = useCallback(
    (category: CaseGalleryCategory) => shownCategoryTitle(category, tops, aliases),
    [tops, aliases],
  );
  const segmentTitle = useCallback((segment: string) => aliasedTitle(segment, aliases), [aliases]);

  // A case of the earlier library searches its style in the first system whose categories hold it.
  const searchLegacyStyle = useMemo(
    () =>
      tree === null
        ? null
        : (style: string) => {
            const top = tops.find(
              ({ category }) =>
                searchShowroomCategories(tree, category.id, style, titleOf).length > 0,
            );
            if (top !== undefined) {
              setStoredTop(top.category.id);
              setStoredCategory(top.category.id);
            }
            setQuery(style);
            setPanelOpen(true);
          },
    [tree, tops, titleOf, setStoredTop, setStoredCategory, setQuery, setPanelOpen],
  );
  useLegacyCaseQuery(searchLegacyStyle);

  const stage = useRef<HTMLElement>(null);
  const presentation = useShowroomPresentation(stage);
  const saving = useShowroomSave();

  const items = useMemo(() => selection?.items ?? [], [selection]);
  const activeIndex = selection?.activeIndex ?? 0;
  usePreloadedNeighbours(items, activeIndex);

  const step = useCallback(
    (offset: 1 | -1) => {
      if (items.length < 2) return;
      setStoredItem(items[relativeItemIndex(items.length, activeIndex, offset)].id);
    },
    [items, activeIndex, setStoredItem],
  );

  const { presenting, toggle, leave } = presentation;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = showroomKeyAction(event.key, isTextEntryTarget(event.target), presenting);
      if (action === null) return;
      event.preventDefault();
      if (action === 'leave-full-screen') leave();
      else if (action === 'toggle-full-screen') void toggle();
      else step(action === 'next' ? 1 : -1);
    };
    addEventListener('keydown', onKey);
    return () => removeEventListener('keydown', onKey);
  }, [presenting, toggle, leave, step]);

  const chooseItem = useCallback(
    (item: CaseGalleryItem) => setStoredItem(item.id),
    [setStoredItem],
  );
  const chooseTop = (id: string) => {
    setStoredTop(id);
    setStoredCategory(id);
    setQuery('');
    setPanelOpen(true);
  };
  const chooseCategory = (id: string) => {
    setStoredCategory(id);
    setQuery('');
  };

  const categoryId = selection?.categoryId ?? null;
  const topId = selection?.top?.category.id ?? null;
  const searching = query.trim() !== '';
  const entries = useMemo((): CategoryEntry[] => {
    if (tree === null || topId === null || categoryId === null) return [];
    if (searching) {
      return searchShowroomCategories(tree, topId, query, titleOf).map((category) => ({
        category,
        title: titleOf(category),
        detail: category.path.map(segmentTitle).join(' / '),
      }));
    }
    return tree.children(categoryId).map((category) => ({
      category,
      title: titleOf(category),
      detail: category.isLeaf ? '浏览全部图片' : '继续选择下一级',
    }));
  }, [tree, topId, categoryId, searching, query, titleOf, segmentTitle]);
  const breadcrumbs = useMemo(
    () =>
      tree === null || categoryId === null || topId === null
        ? []
        : tree
            .lineage(categoryId, topId)
            .map((category) => ({ id: category.id, title: titleOf(category) })),
    [tree, categoryId, topId, titleOf],
  );
  const activeCategory = categoryId === null ? undefined : tree?.category(categoryId);

  const header = (
    <header className="showroom-header">
      <div className="showroom-header__heading">
        <p className="showroom-header__eyebrow">VELMO · IMMERSIVE GALLERY</p>
        <h1 className="showroom-header__title">智慧展厅</h1>
      </div>
      <div className="showroom-header__status">
        <ContentRefreshStatus {...refreshStatusOf(state)} />
        <span className="showroom-header__source">{sourceLabel(data?.source, stale)}</span>
        <span className="showroom-header__count">
          {catalog === null ? '—' : pictureCount(catalog.source.imageCount)}
        </span>
        <button
          type="button"
          className="showroom-header__refresh"
          aria-label="刷新展厅内容"
          disabled={loading || refreshing}
          onClick={retry}
        >
          <RefreshCw size={15} aria-hidden="true" className={refreshing ? 'spin' : undefined} />
          {refreshing ? '同步中…' : '刷新'}
        </button>
      </div>
    </header>
  );

  if (data === null || selection === null) {
    return (
      <div className="showroom-page">
        {header}
        {error !== null && !loading ? (
          <div className="showroom-failure" role="alert">
            <p className="showroom-failure__title">展厅暂时无法打开</p>
            <p className="showroom-failure__message">
              {errorMessage(error, '展厅目录暂时无法载入')}
            </p>
            <button type="button" onClick={retry}>
              重新载入
            </button>
          </div>
        ) : (
          <ContentLoading variant="showroom" label="正在准备智慧展厅" includeHeader={false} />
        )}
      </div>
    );
  }

  return (
    <div className="showroom-page">
      {header}
      <TopCategoryRail tops={tops} activeId={topId} onChoose={chooseTop} />
      <div className="showroom-body">
        <ShowroomCategoryPanel
          open={panelOpen}
          onToggle={() => setPanelOpen(!panelOpen)}
          breadcrumbs={breadcrumbs}
          activeId={categoryId}
          query={query}
          onQuery={setQuery}
          entries={entries}
          searching={searching}
          onChoose={chooseCategory}
        />
        <div className="showroom-main">
          <ShowroomStage
            ref={stage}
            items={items}
            activeItem={selection.activeItem}
            activeIndex={activeIndex}
            categoryTitle={activeCategory === undefined ? '' : titleOf(activeCategory)}
            segmentTitle={segmentTitle}
            presenting={presentation.presenting}
            presentationPending={presentation.pending}
            save={saving.state}
            onStep={step}
            onTogglePresentation={() => void toggle()}
            onSave={(item) => void saving.save(item)}
            onDismissNotice={saving.dismiss}
          />
          {items.length > 0 && (
            <ThumbnailRail items={items} activeIndex={activeIndex} onChoose={chooseItem} />
          )}
        </div>
      </div>
    </div>
  );
}
