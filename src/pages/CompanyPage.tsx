import { useMemo, useRef } from 'react';
import { useNavigate } from 'react-router';

import {
  BrandCoverSection,
  BrandProfileSection,
  BrandStats,
  ChapterNavigation,
  ChapterSection,
} from '../components/company/BrandBookParts';
import { useChapterTracking } from '../components/company/useChapterTracking';
import { ContentLoading, ContentRefreshStatus } from '../components/ContentLoading';
import { ErrorState } from '../components/LoadingState';
import { refreshStatusOf } from '../components/refreshStatus';
import { brandBook } from '../content/brandStory';
import { loadBrand } from '../content/content';
import { useAsyncData } from '../hooks/useAsyncData';
import { errorMessage } from '../services/remoteCatalog';
import { BRAND_WEBSITE_TITLE, portalRoute } from '../services/webPortal';
import '../styles/company.css';

/** The brand book: cover, key figures, chapters that follow the scroll, and the company profile. */
export function CompanyPage() {
  const state = useAsyncData(loadBrand, 'brand');
  const navigate = useNavigate();
  const page = useRef<HTMLDivElement>(null);
  const navigation = useRef<HTMLElement>(null);
  const rail = useRef<HTMLDivElement>(null);
  const book = useMemo(() => (state.data === null ? null : brandBook(state.data)), [state.data]);
  const chapters = book?.chapters ?? [];
  const tracking = useChapterTracking(page, navigation, rail, chapters.length);

  if (book === null) {
    if (state.loading || state.error === null) {
      return <ContentLoading variant="company" title="公司与品牌介绍" />;
    }
    return (
      <div className="company-page">
        <ErrorState message={errorMessage(state.error, '品牌内容载入失败')} onRetry={state.retry} />
      </div>
    );
  }

  return (
    <div className="company-page" ref={page}>
      <ContentRefreshStatus {...refreshStatusOf(state)} className="company-page__status" />
      <BrandCoverSection cover={book.cover} onAction={() => tracking.open(0)} />
      <BrandStats stats={book.stats} />
      {chapters.length > 0 && (
        <ChapterNavigation
          chapters={chapters}
          current={tracking.current}
          onOpen={tracking.open}
          navigationRef={navigation}
          railRef={rail}
        />
      )}
      <div className="company-page__chapters">
        {chapters.map((chapter, index) => (
          <ChapterSection
            key={chapter.id}
            chapter={chapter}
            milestones={book.milestones}
            partners={book.partners}
            chapterRef={tracking.chapterRef(index)}
          />
        ))}
      </div>
      <BrandProfileSection
        profile={book.profile}
        onOpenWebsite={() =>
          void navigate(portalRoute(book.profile.websiteUrl, BRAND_WEBSITE_TITLE))
        }
      />
    </div>
  );
}
