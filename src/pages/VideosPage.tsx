import { Play } from 'lucide-react';
import { useMemo, useState } from 'react';

import { ContentLoading, ContentRefreshStatus } from '../components/ContentLoading';
import { brandVideoCover, orderedBrandVideos, twoDigits } from '../components/media/videoCovers';
import { ProgressiveImage } from '../components/ProgressiveImage';
import { refreshStatusOf } from '../components/refreshStatus';
import { BrandVideoPlayer } from '../components/videos/BrandVideoPlayer';
import { loadVideos } from '../content/content';
import type { ManagedVideo } from '../content/managedContent';
import { useAsyncData } from '../hooks/useAsyncData';
import '../styles/videos.css';

const EAGER_POSTERS = 3;

function FilmCard({
  video,
  position,
  onOpen,
}: {
  video: ManagedVideo;
  position: number;
  onOpen: () => void;
}) {
  return (
    <li className={position === 1 ? 'film-card film-card--featured' : 'film-card'}>
      <button type="button" className="film-card__button" onClick={onOpen}>
        <span className="film-card__frame">
          <ProgressiveImage
            src={brandVideoCover(video)}
            alt=""
            loading={position <= EAGER_POSTERS ? 'eager' : 'lazy'}
            className="film-card__image"
          />
          <span className="film-card__play" aria-hidden>
            <Play />
          </span>
        </span>
        <span className="film-card__meta">
          <span className="film-card__index">FILM {twoDigits(position)}</span>
          <span className="film-card__duration">{video.duration}</span>
        </span>
        <span className="film-card__title">{video.title}</span>
        {video.subtitle && <span className="film-card__subtitle">{video.subtitle}</span>}
      </button>
    </li>
  );
}

export function VideosPage() {
  const state = useAsyncData(loadVideos, 'videos');
  const videos = useMemo(
    () => (state.data === null ? [] : orderedBrandVideos(state.data.brandVideos)),
    [state.data],
  );
  const [openId, setOpenId] = useState<string | null>(null);
  // The open film closes when the data go away or no longer list it.
  const open = videos.find((video) => video.id === openId) ?? null;
  const status = refreshStatusOf(state);

  if (state.loading && state.data === null) {
    return <ContentLoading variant="videos" includeHeader={false} includeFilters={false} />;
  }
  return (
    <div className="videos-page">
      <header className="videos-header">
        <div className="videos-header__copy">
          <p className="videos-header__eyebrow">VELMO · BRAND FILMS</p>
          <h2 className="videos-header__title">品牌视频</h2>
          <p className="videos-header__text">以影像进入维尔墨的品牌理念、材料体系与智造现场。</p>
        </div>
        <div className="videos-header__status">
          {state.data !== null && (
            <p className="videos-header__count">
              <strong>{twoDigits(videos.length)}</strong> 部精选影片
            </p>
          )}
          <ContentRefreshStatus
            {...status}
            stale={state.data !== null && status.stale}
            error={state.error ?? status.error}
          />
        </div>
      </header>
      <ul className="film-grid" aria-label="品牌影片">
        {videos.map((video, index) => (
          <FilmCard
            key={video.id}
            video={video}
            position={index + 1}
            onOpen={() => setOpenId(video.id)}
          />
        ))}
      </ul>
      {open !== null && <BrandVideoPlayer video={open} onClose={() => setOpenId(null)} />}
    </div>
  );
}
