import { Play } from 'lucide-react';
import { useMemo, useState } from 'react';

import { ContentLoading, ContentRefreshStatus } from '../components/ContentLoading';
import { ErrorState } from '../components/LoadingState';
import { twoDigits } from '../components/media/videoCovers';
import { ProgressiveImage } from '../components/ProgressiveImage';
import { refreshStatusOf } from '../components/refreshStatus';
import { TutorialPlayer } from '../components/videos/TutorialPlayer';
import {
  formatTutorialDuration,
  loadAiTutorialCatalog,
  type AiTutorialVideo,
} from '../data/aiTutorials';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageState } from '../hooks/usePageState';
import '../styles/videos.css';

const ALL = 'all';

function tutorialStatus(hasData: boolean, source: string | undefined): string {
  if (!hasData) return '正在准备课程';
  return source === 'fallback' ? '离线课程可用' : '课程目录就绪';
}

function CourseCard({
  video,
  position,
  categoryTitle,
  onOpen,
}: {
  video: AiTutorialVideo;
  position: number;
  categoryTitle: string;
  onOpen: () => void;
}) {
  return (
    <li className="course-card">
      <button type="button" className="course-card__button" onClick={onOpen}>
        <span className="course-card__frame">
          <ProgressiveImage
            src={video.coverUrl}
            alt=""
            loading="lazy"
            className="course-card__image"
          />
          <span className="course-card__play" aria-hidden>
            <Play />
          </span>
          <span className="course-card__duration">
            {formatTutorialDuration(video.durationSeconds)}
          </span>
        </span>
        <span className="course-card__meta">
          <span>{categoryTitle}</span>
          <span className="course-card__position">{twoDigits(position)}</span>
        </span>
        <span className="course-card__title">{video.title}</span>
        <span className="course-card__summary">{video.summary}</span>
        {video.tags.length > 0 && (
          <span className="course-card__tags">
            {video.tags.slice(0, 3).map((tag) => (
              <span key={tag} className="course-card__tag">
                {tag}
              </span>
            ))}
          </span>
        )}
      </button>
    </li>
  );
}

export function AiTutorialsPage() {
  const state = useAsyncData(loadAiTutorialCatalog, 'ai-learning');
  const [category, setCategory] = usePageState('ai-learning:category', ALL);
  const [openId, setOpenId] = useState<string | null>(null);
  const catalog = state.data?.catalog ?? null;

  const titles = useMemo(
    () => new Map((catalog?.categories ?? []).map((entry) => [entry.id, entry.title])),
    [catalog],
  );
  const activeCategory = titles.has(category) ? category : ALL;
  const videos = useMemo(
    () =>
      (catalog?.videos ?? []).filter(
        (video) => activeCategory === ALL || video.platformId === activeCategory,
      ),
    [catalog, activeCategory],
  );
  const open = catalog?.videos.find((video) => video.id === openId) ?? null;
  const titleOf = (video: AiTutorialVideo) => titles.get(video.platformId) ?? 'AI 教学';

  let body;
  if (catalog === null && state.loading) {
    body = (
      <ContentLoading
        variant="videos"
        videoLayout="courses"
        includeHeader={false}
        includeFilters={false}
        embedded
        label="正在准备教学课程"
      />
    );
  } else if (catalog === null) {
    body = <ErrorState message="课程目录暂时不可用" onRetry={state.retry} />;
  } else if (videos.length === 0) {
    body = <p className="courses-empty">当前主题暂无课程</p>;
  } else {
    body = (
      <ul className="course-grid" aria-label="AI 教学课程">
        {videos.map((video, index) => (
          <CourseCard
            key={video.id}
            video={video}
            position={index + 1}
            categoryTitle={titleOf(video)}
            onOpen={() => setOpenId(video.id)}
          />
        ))}
      </ul>
    );
  }

  return (
    <div className="tutorials-page">
      <header className="tutorials-header">
        <div className="tutorials-header__copy">
          <p className="videos-header__eyebrow">VELMO AI LEARNING</p>
          <h2 className="videos-header__title">从灵感到方案，先学会更好的工作方法</h2>
          <p className="videos-header__text">
            用短课程熟悉 AI 设计流程。每一节聚焦一个清晰任务，观看后即可回到设计工作台实践。
          </p>
        </div>
        <section className="tutorials-summary" aria-label="课程概览">
          <p className="tutorials-summary__count">
            <strong>{catalog === null ? '—' : catalog.videos.length}</strong>
            节精选课程
          </p>
          <p className="tutorials-summary__status">
            {tutorialStatus(catalog !== null, state.data?.source)}
          </p>
        </section>
      </header>
      <section className="tutorials-filters" aria-label="课程筛选">
        <div className="tutorials-filters__copy">
          <h3>课程主题</h3>
          <p>按使用场景快速开始</p>
        </div>
        <div className="tutorials-filters__buttons">
          {[{ id: ALL, title: '全部' }, ...(catalog?.categories ?? [])].map((entry) => (
            <button
              key={entry.id}
              type="button"
              className="tutorials-filter"
              aria-pressed={entry.id === activeCategory}
              onClick={() => setCategory(entry.id)}
            >
              {entry.title}
            </button>
          ))}
        </div>
      </section>
      <ContentRefreshStatus {...refreshStatusOf(state)} className="tutorials-refresh" />
      {body}
      {open !== null && (
        <TutorialPlayer
          video={open}
          categoryTitle={titleOf(open)}
          onClose={() => setOpenId(null)}
        />
      )}
    </div>
  );
}
