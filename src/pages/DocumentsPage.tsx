import { ArrowRight, Bot, RotateCw, Search, SearchX } from 'lucide-react';
import { useLayoutEffect, useMemo, useRef } from 'react';
import { Link, useNavigate } from 'react-router';

import { ContentLoading, ContentRefreshStatus } from '../components/ContentLoading';
import {
  ALL_SECTIONS,
  documentIcon,
  documentOpenPath,
  effectiveSection,
  listedDocuments,
  pageCountLabel,
  sectionIcon,
  sectionTabs,
  SOURCE_LABELS,
} from '../components/documents/documentList';
import { refreshStatusOf } from '../components/refreshStatus';
import { loadDocuments } from '../content/content';
import type { ManagedDocuments } from '../content/managedContent';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageState } from '../hooks/usePageState';
import { errorMessage } from '../services/remoteCatalog';
import '../styles/documents.css';

function DocumentSearch({ query, onChange }: { query: string; onChange: (query: string) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <div className="documents-search">
      <label className="documents-search__label" htmlFor="documents-search">
        搜索资料
      </label>
      <div className="documents-search__field">
        <Search size={16} aria-hidden />
        <input
          id="documents-search"
          ref={input}
          type="search"
          value={query}
          placeholder="搜索标题、类型或关键词"
          onChange={(event) => onChange(event.target.value)}
        />
        {query !== '' && (
          <button
            type="button"
            aria-label="清除搜索"
            onClick={() => {
              onChange('');
              input.current?.focus();
            }}
          >
            清除
          </button>
        )}
      </div>
    </div>
  );
}

function DocumentRows({
  catalog,
  section,
  query,
  onReset,
}: {
  catalog: ManagedDocuments;
  section: string;
  query: string;
  onReset: () => void;
}) {
  const navigate = useNavigate();
  const found = useMemo(
    () => listedDocuments(catalog.documents, section, query),
    [catalog, section, query],
  );
  const heading =
    section === ALL_SECTIONS
      ? '全部资料'
      : (catalog.sections.find((entry) => entry.id === section)?.title ?? '全部资料');
  return (
    <>
      <div className="documents-results__header" role="status" aria-live="polite">
        <h3>{heading}</h3>
        <span>{found.length} 项结果</span>
      </div>
      {found.length === 0 ? (
        <div className="documents-empty">
          <SearchX aria-hidden />
          <p className="documents-empty__title">没有找到对应资料</p>
          <p>尝试调整分类，或使用更简短的关键词。</p>
          <button type="button" onClick={onReset}>
            查看全部资料
          </button>
        </div>
      ) : (
        <ul className="documents-list">
          {found.map((document) => {
            const Icon = documentIcon(document, catalog.sections);
            return (
              <li key={document.id}>
                <button
                  type="button"
                  className="document-row"
                  onClick={() => navigate(documentOpenPath(document))}
                >
                  <span className="document-row__icon" aria-hidden>
                    <Icon size={20} />
                  </span>
                  <span className="document-row__body">
                    <span className="document-row__labels">
                      <span>{document.typeLabel}</span>
                      <span>{SOURCE_LABELS[document.source.type]}</span>
                    </span>
                    <span className="document-row__title">{document.title}</span>
                    {document.subtitle && (
                      <span className="document-row__subtitle">{document.subtitle}</span>
                    )}
                  </span>
                  <span className="document-row__pages">{pageCountLabel(document.pageCount)}</span>
                  <ArrowRight className="document-row__arrow" size={18} aria-hidden />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

export function DocumentsPage({ canUseKnowledge }: { readonly canUseKnowledge: boolean }) {
  const state = useAsyncData(loadDocuments, 'documents', 'member');
  const [selected, setSection] = usePageState('documents.section', ALL_SECTIONS);
  const [query, setQuery] = usePageState('documents.query', '');
  const catalog = state.data;
  const section = catalog === null ? ALL_SECTIONS : effectiveSection(catalog.sections, selected);
  const tabs = useMemo(
    () => (catalog === null ? [] : sectionTabs(catalog, query)),
    [catalog, query],
  );

  const tabBar = useRef<HTMLDivElement>(null);
  const results = useRef<HTMLElement>(null);
  const lastSection = useRef(section);
  // A new section starts at its first result when the list has scrolled under the sticky tabs.
  useLayoutEffect(() => {
    if (lastSection.current === section) return;
    lastSection.current = section;
    const list = results.current;
    const tabs = tabBar.current;
    if (list === null || tabs === null) return;
    if (list.getBoundingClientRect().top < tabs.getBoundingClientRect().bottom) {
      list.scrollIntoView({ block: 'start', behavior: 'instant' });
    }
  }, [section]);

  return (
    <div className="documents-page">
      <header className="documents-header">
        <div className="documents-header__copy">
          <p className="documents-header__eyebrow">VELMO KNOWLEDGE</p>
          <h2 className="documents-header__title">资料中心</h2>
          <p className="documents-header__lead">品牌、产品、设计与交付资料，一处查阅。</p>
        </div>
        <div className="documents-header__tools">
          <DocumentSearch query={query} onChange={setQuery} />
          {canUseKnowledge && (
            <Link className="documents-header__knowledge" to="/knowledge">
              <Bot size={16} aria-hidden />
              使用 AI 资料问答
            </Link>
          )}
          {catalog !== null && <ContentRefreshStatus {...refreshStatusOf(state)} />}
        </div>
      </header>

      {catalog === null && state.loading && (
        <ContentLoading variant="documents" includeHeader={false} embedded />
      )}
      {catalog === null && !state.loading && (
        <div className="documents-error" role="alert">
          <h3>资料目录暂时无法读取</h3>
          <p>{errorMessage(state.error, '内容载入失败')}</p>
          <button type="button" onClick={state.retry}>
            <RotateCw size={16} aria-hidden />
            重新载入
          </button>
        </div>
      )}

      {catalog !== null && (
        <>
          <div className="documents-tabs" ref={tabBar} role="group" aria-label="资料分类">
            {tabs.map((tab) => {
              const Icon = tab.id === ALL_SECTIONS ? null : sectionIcon(tab.id);
              return (
                <button
                  key={tab.id}
                  type="button"
                  className="documents-tab"
                  aria-pressed={tab.id === section}
                  onClick={() => setSection(tab.id)}
                >
                  {Icon !== null && <Icon size={16} aria-hidden />}
                  <span className="documents-tab__title">{tab.title}</span>
                  <span className="documents-tab__count">{tab.count} 项</span>
                </button>
              );
            })}
          </div>
          <section className="documents-results" ref={results} aria-label="资料列表">
            <DocumentRows
              catalog={catalog}
              section={section}
              query={query}
              onReset={() => {
                setQuery('');
                setSection(ALL_SECTIONS);
              }}
            />
          </section>
        </>
      )}
    </div>
  );
}
