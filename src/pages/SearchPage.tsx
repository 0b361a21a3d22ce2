import { ArrowRight, RotateCw, Search, SearchX, X } from 'lucide-react';
import {
  memo,
  useDeferredValue,
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
} from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';

import {
  allowedFeatures,
  buildSearchIndex,
  filteredMatches,
  KIND_LABELS,
  nextPageSize,
  normaliseSearchText,
  RESULT_PAGE_SIZE,
  searchIndex,
  type KindCounts,
  type SearchEntry,
  type SearchFilter,
  type SearchIndex,
  type SearchMatch,
  type SearchOutcome,
  type FeaturePermissions,
  type SearchSources,
} from '../components/search/searchIndex';
import { loadDocuments, loadLegacyCases } from '../content/content';
import { loadProducts } from '../content/products';
import { useAsyncData } from '../hooks/useAsyncData';
import '../styles/search.css';

const FIELD_LABEL = '搜索产品、案例、资料与功能';
const INDEX_UNAVAILABLE = '搜索索引暂时无法读取，请稍后重试';
const NOTHING_FOUND = '没有找到匹配内容，试试产品名称、材质或资料主题';
const PREPARING = '正在准备本地索引';
const FILTERS: readonly SearchFilter[] = ['all', 'feature', 'product', 'case', 'document'];

async function loadSearchSources(options: { forceRefresh?: boolean } = {}): Promise<SearchSources> {
  const [products, legacyCases, documents] = await Promise.all([
    loadProducts(options),
    loadLegacyCases(options),
    loadDocuments(options),
  ]);
  return { products, legacyCases, documents };
}

type IndexState =
  | { readonly status: 'loading' | 'error'; readonly index: null }
  | { readonly status: 'ready'; readonly index: SearchIndex };

/** The index of this visit, built once the three sources have loaded. */
function useSearchIndex({
  canUseShowroom,
  canUseFactoryLive,
  canUseKnowledge,
}: FeaturePermissions) {
  const sources = useAsyncData(loadSearchSources, 'products,legacy-cases,documents', 'member');
  const index = useMemo(
    () =>
      sources.data === null
        ? null
        : buildSearchIndex(sources.data, { canUseShowroom, canUseFactoryLive, canUseKnowledge }),
    [sources.data, canUseShowroom, canUseFactoryLive, canUseKnowledge],
  );
  const state: IndexState =
    index !== null
      ? { status: 'ready', index }
      : { status: sources.error === null ? 'loading' : 'error', index: null };
  return { ...state, retry: sources.retry };
}

/**
 * The typed query, starting from the route's `q`. The route keeps the trimmed query (replacing the
 * history entry, no `q` when blank), and a `q` that a link puts into the route while the page is
 * open replaces the typed one.
 */
function useRouteQuery() {
  const [parameters, setParameters] = useSearchParams();
  const routeQuery = parameters.get('q') ?? '';
  const [query, setQuery] = useState(routeQuery);
  const mirrored = useRef(routeQuery);

  useEffect(() => {
    if (routeQuery === mirrored.current) return;
    mirrored.current = routeQuery;
    setQuery(routeQuery);
  }, [routeQuery]);

  useEffect(() => {
    const trimmed = query.trim();
    if (trimmed === mirrored.current) return;
    mirrored.current = trimmed;
    setParameters(
      (current) => {
        const next = new URLSearchParams(current);
        if (trimmed === '') next.delete('q');
        else next.set('q', trimmed);
        return next;
      },
      { replace: true },
    );
  }, [query, setParameters]);

  return [query, setQuery] as const;
}

function SearchBox({
  query,
  onChange,
  onSubmit,
}: {
  query: string;
  onChange: (query: string) => void;
  onSubmit: () => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const submitOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !event.nativeEvent.isComposing) onSubmit();
  };
  return (
    <div className="search-box">
      <Search size={20} aria-hidden />
      <input
        ref={input}
        type="search"
        value={query}
        placeholder={FIELD_LABEL}
        aria-label={FIELD_LABEL}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={submitOnEnter}
      />
      {query !== '' && (
        <button
          type="button"
          aria-label="清空搜索"
          onClick={() => {
            onChange('');
            input.current?.focus();
          }}
        >
          <X size={16} aria-hidden />
        </button>
      )}
    </div>
  );
}

function QuickAccess({
  state,
  features,
  onRetry,
}: {
  state: IndexState;
  features: readonly SearchEntry[];
  onRetry: () => void;
}) {
  return (
    <section className="search-quick" aria-labelledby="search-quick-title">
      <div className="search-section-head">
        <h2 id="search-quick-title">快速前往</h2>
        <p role="status">
          {state.status === 'ready' && `已建立 ${state.index.contentCount} 项内容索引`}
          {state.status === 'loading' && PREPARING}
          {state.status === 'error' && (
            <>
              {INDEX_UNAVAILABLE}
              <button type="button" className="search-retry" onClick={onRetry}>
                <RotateCw size={13} aria-hidden /> 重试
              </button>
            </>
          )}
        </p>
      </div>
      <div className="search-features" role="group" aria-label="功能入口">
        {features.map(({ id, title, subtitle, href, Icon }) => (
          <Link key={id} to={href} className="search-feature">
            <span className="search-feature__icon" aria-hidden>
              <Icon size={22} strokeWidth={1.6} />
            </span>
            <span className="search-feature__title">{title}</span>
            <span className="search-feature__subtitle">{subtitle}</span>
            <ArrowRight className="search-feature__arrow" size={16} aria-hidden />
          </Link>
        ))}
      </div>
    </section>
  );
}

function KindFilter({
  counts,
  selected,
  onSelect,
}: {
  counts: KindCounts;
  selected: SearchFilter;
  onSelect: (filter: SearchFilter) => void;
}) {
  return (
    <div className="search-filters" role="group" aria-label="搜索类型筛选">
      {FILTERS.map((filter) => (
        <button
          key={filter}
          type="button"
          aria-pressed={filter === selected}
          className={filter === selected ? 'search-filter is-active' : 'search-filter'}
          onClick={() => onSelect(filter)}
        >
          {KIND_LABELS[filter]} · {counts[filter]}
        </button>
      ))}
    </div>
  );
}

function ResultPicture({ entry }: { entry: SearchEntry }) {
  const [failed, setFailed] = useState(false);
  const { Icon } = entry;
  return (
    <span className="search-result__picture" aria-hidden>
      {entry.imageUrl !== undefined && !failed ? (
        <img
          src={entry.imageUrl}
          alt=""
          loading="lazy"
          decoding="async"
          onError={() => setFailed(true)}
        />
      ) : (
        <Icon size={22} strokeWidth={1.6} />
      )}
    </span>
  );
}

function ResultRow({ entry }: { entry: SearchEntry }) {
  return (
    <li>
      <Link to={entry.href} className="search-result">
        <ResultPicture entry={entry} />
        <span className="search-result__body">
          <span className="search-result__kind">{KIND_LABELS[entry.kind]}</span>
          <span className="search-result__title">{entry.title}</span>
          {entry.subtitle !== '' && (
            <span className="search-result__subtitle">{entry.subtitle}</span>
          )}
        </span>
        <ArrowRight className="search-result__arrow" size={18} aria-hidden />
      </Link>
    </li>
  );
}

/** The rows shown; typing renders the page before the deferred query changes them. */
const ResultList = memo(function ResultList({
  matches,
  query,
}: {
  matches: readonly SearchMatch[];
  query: string;
}) {
  return (
    <ol className="search-result-list" aria-label={`“${query}”的搜索结果`}>
      {matches.map(({ entry }) => (
        <ResultRow key={`${entry.kind}:${entry.id}`} entry={entry} />
      ))}
    </ol>
  );
});

/** How many results show for this query and filter: one page, more on request. */
function usePagedCount(key: string) {
  const [shown, setShown] = useState({ key, count: RESULT_PAGE_SIZE });
  const count = shown.key === key ? shown.count : RESULT_PAGE_SIZE;
  return [count, (more: number) => setShown({ key, count: count + more })] as const;
}

function SearchResults({
  state,
  query,
  outcome,
  filter,
  onFilter,
  visible,
  more,
  onShowMore,
}: {
  state: IndexState;
  query: string;
  outcome: SearchOutcome | null;
  filter: SearchFilter;
  onFilter: (filter: SearchFilter) => void;
  visible: readonly SearchMatch[];
  more: number;
  onShowMore: () => void;
}) {
  if (state.status === 'loading') {
    return (
      <p className="search-message" role="status">
        {PREPARING}…
      </p>
    );
  }
  return (
    <section className="search-results">
      {outcome !== null && (
        <KindFilter counts={outcome.counts} selected={filter} onSelect={onFilter} />
      )}
      {visible.length === 0 ? (
        <div className="search-message" role="status">
          <SearchX size={28} aria-hidden />
          <p>{state.status === 'error' ? INDEX_UNAVAILABLE : NOTHING_FOUND}</p>
        </div>
      ) : (
        <ResultList matches={visible} query={query.trim()} />
      )}
      {more > 0 && (
        <button type="button" className="search-more" onClick={onShowMore}>
          继续显示 {more} 项
        </button>
      )}
    </section>
  );
}

export function SearchPage({
  canUseShowroom,
  canUseFactoryLive,
  canUseKnowledge,
}: FeaturePermissions) {
  const [query, setQuery] = useRouteQuery();
  const deferredQuery = useDeferredValue(query);
  const blank = normaliseSearchText(deferredQuery) === '';
  const permissions = useMemo(
    () => ({ canUseShowroom, canUseFactoryLive, canUseKnowledge }),
    [canUseShowroom, canUseFactoryLive, canUseKnowledge],
  );
  const state = useSearchIndex(permissions);
  const features = useMemo(() => allowedFeatures(permissions), [permissions]);

  const [filter, setFilter] = useState<SearchFilter>('all');
  const outcome = useMemo(
    () => (blank || state.index === null ? null : searchIndex(state.index, deferredQuery)),
    [blank, state.index, deferredQuery],
  );
  const matches = useMemo(
    () => (outcome === null ? [] : filteredMatches(outcome.matches, filter)),
    [outcome, filter],
  );
  const [count, showMore] = usePagedCount(`${filter}\n${deferredQuery}`);
  const visible = useMemo(() => matches.slice(0, count), [matches, count]);
  const more = nextPageSize(visible.length, matches.length);
  const navigate = useNavigate();

  return (
    <div className="search-page">
      <header className="search-header">
        <p className="search-header__eyebrow">Local Search</p>
        <SearchBox
          query={query}
          onChange={setQuery}
          onSubmit={() => {
            if (!blank && visible.length > 0) navigate(visible[0].entry.href);
          }}
        />
      </header>
      {blank ? (
        <QuickAccess state={state} features={features} onRetry={state.retry} />
      ) : (
        <SearchResults
          state={state}
          query={deferredQuery}
          outcome={outcome}
          filter={filter}
          onFilter={setFilter}
          visible={visible}
          more={more}
          onShowMore={() => showMore(more)}
        />
      )}
    </div>
  );
}
