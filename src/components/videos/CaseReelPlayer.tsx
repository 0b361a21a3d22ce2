import { ChevronDown, ChevronUp, LoaderCircle } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import type { CaseVideoItem } from '../../services/remoteCatalog';
import { caseVideoAspectRatio } from '../media/caseVideoRules';
import { createWheelGate, reelKeyAction, steppedIndex } from '../media/reelNavigation';
import { twoDigits } from '../media/videoCovers';
import { PlaybackControls, PlayerRetry } from './PlaybackControls';
import { useDocumentKeys, useModalFocus } from './useModalFocus';
import { useAutoplay, useVideoPlayback, useVideoSource } from './useVideoPlayback';

/** The cover shown as the blurred backdrop: the new one only once it has loaded. */
function useLoadedBackdrop(cover: string | undefined): string | undefined {
  const [backdrop, setBackdrop] = useState(cover);
  useEffect(() => {
    if (cover === undefined) return undefined;
    const picture = new Image();
    let current = true;
    picture.onload = () => {
      if (current) setBackdrop(cover);
    };
    picture.src = cover;
    return () => {
      current = false;
      picture.onload = null;
    };
  }, [cover]);
  return backdrop;
}

function preload(cover: string | undefined): void {
  if (cover === undefined) return;
  new Image().src = cover;
}

function SideCover({ video, label }: { video: CaseVideoItem; label: 'previous' | 'next' }) {
  const Arrow = label === 'previous' ? ChevronUp : ChevronDown;
  return (
    <span className={`reel-player__side reel-player__side--${label}`} aria-hidden>
      {video.coverUrl === undefined ? (
        <Arrow />
      ) : (
        <img src={video.coverUrl} alt="" decoding="async" />
      )}
    </span>
  );
}

/**
 * The reel player over the case video page. It plays from the list it was opened with, so a
 * refresh of the catalog behind it cannot move it to another video.
 */
export function CaseReelPlayer({
  videos,
  startIndex,
  categoryTitles,
  onClose,
}: {
  videos: readonly CaseVideoItem[];
  startIndex: number;
  categoryTitles: ReadonlyMap<string, string>;
  onClose: () => void;
}) {
  const [list] = useState(videos);
  const [index, setIndex] = useState(() => Math.min(startIndex, list.length - 1));
  const video = list[index];
  const root = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const playback = useVideoPlayback(video.id, videoRef);
  const source = useVideoSource(video.videoUrl);
  const backdrop = useLoadedBackdrop(video.coverUrl);
  useModalFocus(root, closeButton);
  useAutoplay(playback, source);

  const count = list.length;
  const previous = list[steppedIndex(index, -1, count)];
  const next = list[steppedIndex(index, 1, count)];
  useEffect(() => preload(next.coverUrl), [next]);

  const { toggle } = playback;
  useDocumentKeys(
    useCallback(
      (key: string) => {
        const action = reelKeyAction(key);
        if (action === 'close') onClose();
        else if (action === 'toggle') toggle();
        else if (action !== null) {
          setIndex((current) => steppedIndex(current, action === 'next' ? 1 : -1, count));
        }
        return action !== null;
      },
      [onClose, toggle, count],
    ),
  );

  const wheelGate = useMemo(() => createWheelGate(), []);
  useEffect(() => {
    const element = root.current;
    if (element === null) return undefined;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const step = wheelGate(event.deltaY, performance.now());
      if (step !== 0) setIndex((current) => steppedIndex(current, step, count));
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, [wheelGate, count]);

  const ratio = caseVideoAspectRatio(video);
  const category = categoryTitles.get(video.categoryId) ?? '案例视频';
  const step = (delta: number) => setIndex((current) => steppedIndex(current, delta, count));
  const ready = () => playback.markReady();
  return (
    <div
      ref={root}
      className="reel-player"
      role="dialog"
      aria-modal="true"
      aria-label={`播放案例：${video.title}`}
    >
      <div
        className="reel-player__backdrop"
        style={backdrop === undefined ? undefined : { backgroundImage: `url("${backdrop}")` }}
      />
      <div className="reel-player__body">
        <div className="reel-player__rail">
          {count > 1 && <SideCover video={previous} label="previous" />}
          <div
            className={ratio >= 1 ? 'reel-player__stage is-landscape' : 'reel-player__stage'}
            style={{ aspectRatio: String(ratio) }}
            data-ready={playback.ready}
          >
            {source !== null && (
              <video
                key={`${video.id}:${playback.elementKey}`}
                ref={videoRef}
                className="reel-player__video"
                src={source}
                poster={video.coverUrl}
                playsInline
                loop
                preload="auto"
                muted={playback.muted}
                onCanPlay={ready}
                onLoadedData={ready}
                onPlaying={ready}
                onPlay={(event) => {
                  playback.onPlay();
                  if (event.currentTarget.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA) ready();
                }}
                onPause={playback.onPause}
                onError={playback.markFailed}
                onClick={toggle}
              />
            )}
            {!playback.ready && !playback.failed && (
              <LoaderCircle className="reel-player__spinner spin" aria-hidden />
            )}
            {playback.failed && <PlayerRetry label="重新连接视频" onRetry={playback.retry} />}
          </div>
          {count > 1 && <SideCover video={next} label="next" />}
        </div>
        <div className="reel-player__panel">
          <div className="reel-player__copy">
            <p className="reel-player__position">
              {category} · {twoDigits(index + 1)} / {twoDigits(count)}
            </p>
            <h2 className="reel-player__title">{video.title}</h2>
            {video.subtitle && <p className="reel-player__subtitle">{video.subtitle}</p>}
          </div>
          <div className="reel-player__navigation">
            <button
              type="button"
              className="reel-player__step"
              onClick={() => step(-1)}
              disabled={count < 2}
            >
              <ChevronUp aria-hidden />
              上一个视频
            </button>
            <span className="reel-player__hint">滚轮 / 方向键切换</span>
            <button
              type="button"
              className="reel-player__step"
              onClick={() => step(1)}
              disabled={count < 2}
            >
              <ChevronDown aria-hidden />
              下一个视频
            </button>
          </div>
          <PlaybackControls
            playback={playback}
            url={video.videoUrl}
            title={video.title}
            player={root}
            onClose={onClose}
            closeLabel="关闭播放器"
            closeRef={closeButton}
          />
        </div>
      </div>
    </div>
  );
}
