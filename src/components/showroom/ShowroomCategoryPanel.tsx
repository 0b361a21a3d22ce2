import { ChevronRight, PanelLeftClose, PanelLeftOpen } from 'lucide-react';

import type { CaseGalleryCategory } from '../../services/remoteCatalog';
import { SearchField } from '../SearchField';
import { pictureCount } from './ShowroomRails';

export interface CategoryEntry {
  readonly category: CaseGalleryCategory;
  readonly title: string;
  /** The search result's path, or the children list's hint. */
  readonly detail: string;
}

/** "分类筛选": breadcrumbs, the category search and the children or the search results. */
export function ShowroomCategoryPanel({
  open,
  onToggle,
  breadcrumbs,
  activeId,
  query,
  onQuery,
  entries,
  searching,
  onChoose,
}: {
  open: boolean;
  onToggle: () => void;
  breadcrumbs: readonly { id: string; title: string }[];
  activeId: string | null;
  query: string;
  onQuery: (query: string) => void;
  entries: readonly CategoryEntry[];
  searching: boolean;
  onChoose: (id: string) => void;
}) {
  return (
    <aside
      className={open ? 'showroom-panel' : 'showroom-panel showroom-panel--closed'}
      aria-label="分类筛选"
    >
      <div className="showroom-panel__head">
        {open && <h2 className="showroom-panel__title">分类筛选</h2>}
        <button
          type="button"
          className="showroom-panel__toggle"
          title={open ? '收起分类' : '展开分类'}
          aria-label={open ? '收起分类' : '展开分类'}
          aria-expanded={open}
          onClick={onToggle}
        >
          {open ? (
            <PanelLeftClose size={18} aria-hidden="true" />
          ) : (
            <PanelLeftOpen size={18} aria-hidden="true" />
          )}
        </button>
      </div>
      {open && (
        <>
          <nav className="showroom-panel__crumbs" aria-label="当前分类路径">
            {breadcrumbs.map((crumb, index) => (
              <span key={crumb.id} className="showroom-panel__crumb">
                {index > 0 && <ChevronRight size={12} aria-hidden="true" />}
                <button
                  type="button"
                  aria-current={crumb.id === activeId ? 'true' : undefined}
                  onClick={() => onChoose(crumb.id)}
                >
                  {crumb.title}
                </button>
              </span>
            ))}
          </nav>
          <SearchField
            className="showroom-panel__search"
            value={query}
            onChange={onQuery}
            placeholder="搜索当前体系分类"
            clearLabel="清除分类搜索"
          />
          {entries.length === 0 ? (
            <p className="showroom-panel__empty">
              {searching ? '没有匹配的分类' : '当前已是最末级分类'}
            </p>
          ) : (
            <ul className="showroom-panel__list">
              {entries.map(({ category, title, detail }) => (
                <li key={category.id}>
                  <button
                    type="button"
                    className="showroom-panel__entry"
                    onClick={() => onChoose(category.id)}
                  >
                    <span className="showroom-panel__entry-title">{title}</span>
                    <span className="showroom-panel__entry-detail">{detail}</span>
                    <span className="showroom-panel__entry-count">
                      {pictureCount(category.totalCount)}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </aside>
  );
}
