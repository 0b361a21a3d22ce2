import { useCallback, useRef } from 'react';

import type { ManagedVideo } from '../../content/managedContent';
import { brandVideoCover } from '../media/videoCovers';
import { PlaybackControls, PlayerRetry } from './PlaybackControls';
import { useDocumentKeys, useModalFocus } from './useModalFocus';
import { useAutoplay, useVideoPlayback, useVideoSource } from './useVideoPlayback';

/** The brand film player: a modal dialog over the page, playing at once with sound. */
export function BrandVideoPlayer({ video, onClose }: { video: ManagedVideo; onClose: () => void }) {
  const root = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const playback = useVideoPlayback(video.id, videoRef);
  const source = useVideoSource(video.videoUrl);
  const cover = brandVideoCover(video);
  useModalFocus(root, closeButton);
  useAutoplay(playback, source);

  const { toggle } = playback;
  useDocumentKeys(
    useCallback(
      (key: string) => {
        if (key === 'Escape') onClose();
        else if (key === ' ') toggle();
        else return false;
        return true;
      },
      [onClose, toggle],
    ),
  );

  return (
    <div
      ref={root}
      className="film-player"
      role="dialog"
      aria-modal="true"
      aria-label={`播放影片：${video.title}`}
    >
      <div className="film-player__backdrop" style={{ backgroundImage: `url("${cover}")` }} />
      <div className="film-player__stage" data-ready={playback.ready}>
        {source !== null && (
          <video
            key={playback.elementKey}
            ref={videoRef}
            className="film-player__video"
            src={source}
            poster={cover}
            playsInline
            muted={playback.muted}
            onLoadedData={playback.markReady}
            onError={playback.markFailed}
            onPlay={playback.onPlay}
            onPause={playback.onPause}
            onClick={toggle}
          />
        )}
        {playback.failed && <PlayerRetry label="视频连接中断，重新播放" onRetry={playback.retry} />}
      </div>
      <div className="film-player__bar">
        <div className="film-player__copy">
          <p className="film-player__eyebrow">BRAND FILM</p>
          <h2 className="film-player__title">{video.title}</h2>
          {video.subtitle && <p className="film-player__subtitle">{video.subtitle}</p>}
        </div>
        <PlaybackControls
          playback={playback}
          url={video.videoUrl}
          title={video.title}
          player={root}
          onClose={onClose}
          closeLabel="关闭视频"
          closeRef={closeButton}
        />
      </div>
    </div>
  );
}
