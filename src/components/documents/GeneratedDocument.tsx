import { useMemo } from 'react';

import { managedBrandBrochurePages, type BrochurePage } from '../../content/brandBrochure';
import { loadBrand } from '../../content/content';
import type { ManagedDocument } from '../../content/managedContent';
import { useAsyncData } from '../../hooks/useAsyncData';
import { twoDigitNumber } from './thumbnailStrip';

interface GeneratedPage {
  readonly index: string;
  readonly title: string;
  readonly lead: string;
  readonly points: readonly string[];
}

const GENERATED_PAGES: readonly GeneratedPage[] = [
  {
    index: '01',
    title: '项目协同',
    lead: '从需求澄清、方案深化到订单交付，让合作信息在同一条链路中清晰流动。',
    points: ['需求与量尺', '方案与报价', '订单与交付'],
  },
  {
    index: '02',
    title: '门店赋能',
    lead: '以内容、工具和专业资料支持门店展示、客户沟通与日常经营。',
    points: ['空间方案呈现', '专业知识支持', '内容与话术工具'],
  },
  {
    index: '03',
    title: '长期合作',
    lead: '用可复用的标准、透明的节点和持续服务，建立稳定的项目合作基础。',
    points: ['标准化协同', '过程可追踪', '持续服务支持'],
  },
];

function BrochureSheet({
  document,
  page,
  total,
}: {
  document: ManagedDocument;
  page: BrochurePage;
  total: number;
}) {
  return (
    <section
      className={`brochure-page brochure-page--${page.tone}`}
      aria-label={`第 ${Number(page.index)} 页，${page.chapter}`}
    >
      <header className="brochure-page__header">
        <span>VELMO · 维尔墨</span>
        <span>
          {page.index} / {twoDigitNumber(total)}
        </span>
      </header>
      <p className="brochure-page__chapter">{page.chapter}</p>
      {page.tone === 'cover' && <p className="brochure-page__document">{document.title}</p>}
      <h3 className="brochure-page__title">{page.title}</h3>
      {page.lead !== '' && <p className="brochure-page__lead">{page.lead}</p>}
      {page.sections.length > 0 && (
        <div className="brochure-page__sections">
          {page.sections.map((section, position) => (
            <section key={position} className="brochure-page__section">
              <p className="brochure-page__label">{section.label}</p>
              {section.title !== '' && <h4>{section.title}</h4>}
              <p>{section.body}</p>
            </section>
          ))}
        </div>
      )}
      {page.highlights.length > 0 && (
        <ol className="brochure-page__highlights" aria-label="本页要点">
          {page.highlights.map((highlight, position) => (
            <li key={position}>
              <span>{twoDigitNumber(position + 1)}</span>
              {highlight}
            </li>
          ))}
        </ol>
      )}
      <footer className="brochure-page__footer">
        <span>{document.typeLabel}</span>
        <span>艺术筑家 一脉相承</span>
      </footer>
    </section>
  );
}

/** The brand brochure, from the brand module's chapters or the carried six pages. */
export function BrandBrochure({ document }: { readonly document: ManagedDocument }) {
  const state = useAsyncData(loadBrand, 'brand');
  const pages = useMemo(
    () => (state.data === null ? null : managedBrandBrochurePages(state.data)),
    [state.data],
  );
  if (pages === null) {
    return state.loading ? (
      <p className="reader-notice" role="status">
        正在读取品牌画册…
      </p>
    ) : (
      <p className="reader-notice" role="alert">
        品牌资料暂时不可用，请稍后重试
      </p>
    );
  }
  return (
    <div className="brochure" role="group" aria-label={`${document.title}，共 ${pages.length} 页`}>
      {pages.map((page) => (
        <BrochureSheet key={page.index} document={document} page={page} total={pages.length} />
      ))}
    </div>
  );
}

/** Any other generated document: three fixed pages about working together. */
export function GeneratedPages({ document }: { readonly document: ManagedDocument }) {
  return (
    <div className="generated-pages">
      {GENERATED_PAGES.map((page) => (
        <section key={page.index} className="generated-page" aria-label={page.title}>
          <span className="generated-page__index">{page.index}</span>
          <p className="generated-page__eyebrow">VELMO · {document.typeLabel}</p>
          <h3>{page.title}</h3>
          <p className="generated-page__lead">{page.lead}</p>
          <ol>
            {page.points.map((point, position) => (
              <li key={point}>
                <span>{twoDigitNumber(position + 1)}</span>
                {point}
              </li>
            ))}
          </ol>
        </section>
      ))}
    </div>
  );
}
