import { Play } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import {
  cssAspectRatio,
  loadFactoryRecordings,
  recordingOrientation,
  type FactoryRecording,
} from '../../data/factoryRecordings';
import { useAsyncData } from '../../hooks/useAsyncData';
import { ContentLoading, ContentRefreshStatus } from '../ContentLoading';
import { ErrorState } from '../LoadingState';
import { refreshStatusOf } from '../refreshStatus';
import { PlayerDialog } from '../videos/PlayerDialog';
import { playRecording, type HlsLibrary } from './recordingPlayback';
import { twoDigits } from './videoCovers';
import '../../styles/videos.css';

const loadHls = () => import('hls.js').then((module) => module.default as unknown as HlsLibrary);

function RecordingPlayer({
  recording,
  onClose,
}: {
  recording: FactoryRecording;
  onClose: () => void;
}) {
  const video = useRef<HTMLVideoElement>(null);
  const [attempt, setAttempt] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  const [waiting, setWaiting] = useState(true);

  useEffect(() => {
    const element = video.current;
    if (element === null) return undefined;
    const playback = playRecording(element, recording.mediaUrl, loadHls, setFailure);
    return () => playback.stop();
  }, [recording.mediaUrl, attempt]);

  const retry = () => {
    setFailure(null);
    setWaiting(true);
    setAttempt((value) => value + 1);
  };

  return (
    <PlayerDialog
      label={recording.title}
      closeLabel="关闭工厂实录"
      aspectRatio={cssAspectRatio(recording.aspectRatio)}
      variant="recording-player"
      lockScroll
      onClose={onClose}
      stage={
        <>
          <video
            key={attempt}
            ref={video}
            className="recording-player__video"
            controls
            autoPlay
            playsInline
            preload="metadata"
            poster={recording.posterUrl}
            aria-label={`${recording.title}视频播放器`}
            onLoadStart={() => setWaiting(true)}
            onWaiting={() => setWaiting(true)}
            onStalled={() => setWaiting(true)}
            onPlaying={() => setWaiting(false)}
            onCanPlay={() => setWaiting(false)}
          />
          {failure === null && waiting && (
            <p className="recording-player__loading" role="status">
              正在加载工厂实录
            </p>
          )}
          {failure !== null && (
            <div className="recording-player__failure" role="alert">
              <p>{failure}</p>
              <button type="button" className="factory-button" onClick={retry}>
                重新播放
              </button>
            </div>
          )}
        </>
      }
    >
      <p className="course-player__category">FACTORY FILM · {recording.aspectRatio}</p>
      <h2 className="course-player__title">{recording.title}</h2>
      <p className="course-player__summary">{recording.subtitle}</p>
      <p className="recording-player__duration">录制时长 {recording.duration}</p>
    </PlayerDialog>
  );
}

function RecordingCard({
  recording,
  position,
  onOpen,
}: {
  recording: FactoryRecording;
  position: number;
  onOpen: (button: HTMLButtonElement) => void;
}) {
  return (
    <li className="recording-card">
      <button
        type="button"
        className="recording-card__button"
        aria-label={`播放${recording.title}，时长 ${recording.duration}`}
        onClick={(event) => onOpen(event.currentTarget)}
      >
        <span className="recording-card__frame">
          <img src={recording.posterUrl} alt="" loading="lazy" className="recording-card__poster" />
          <span className="recording-card__ratio">
            {recording.aspectRatio} · {recordingOrientation(recording.aspectRatio)}
          </span>
          <span className="recording-card__play" aria-hidden>
            <Play />
          </span>
        </span>
        <span className="recording-card__film">FILM {twoDigits(position)}</span>
        <span className="recording-card__title">{recording.title}</span>
        <span className="recording-card__subtitle">{recording.subtitle}</span>
        <span className="recording-card__duration">{recording.duration}</span>
      </button>
    </li>
  );
}

/** The shelf of recorded factory films with its player. */
export function FactoryRecordings() {
  const state = useAsyncData(loadFactoryRecordings, 'factory-recordings');
  const [openId, setOpenId] = useState<string | null>(null);
  const opener = useRef<HTMLButtonElement | null>(null);
  const recordings = state.data?.recordings ?? null;
  const open = recordings?.find((recording) => recording.id === openId) ?? null;

  const close = useCallback(() => {
    setOpenId(null);
    opener.current?.focus({ preventScroll: true });
  }, []);

  let body;
  if (recordings === null && state.loading) {
    body = (
      <ContentLoading
        variant="videos"
        videoLayout="recordings"
        includeHeader={false}
        includeFilters={false}
        embedded
        label="正在准备工厂实录"
      />
    );
  } else if (recordings === null) {
    body = <ErrorState message="工厂录播目录暂时不可用" onRetry={state.retry} />;
  } else if (recordings.length === 0) {
    body = <p className="recordings-empty">暂未发布工厂实录</p>;
  } else {
    body = (
      <ul className="recording-grid" aria-label="工厂实录">
        {recordings.map((recording, index) => (
          <RecordingCard
            key={recording.id}
            recording={recording}
            position={index + 1}
            onOpen={(button) => {
              opener.current = button;
              setOpenId(recording.id);
            }}
          />
        ))}
      </ul>
    );
  }

  return (
    <section className="factory-recordings" aria-labelledby="factory-recordings-title">
      <header className="factory-recordings__header">
        <div>
          <p className="factory-eyebrow">FACTORY STORIES · ON DEMAND</p>
          <h3 id="factory-recordings-title" className="factory-recordings__title">
            精选工厂视频
          </h3>
          <p className="factory-recordings__text">
            走进生产过程，查看从板件加工到成品落地的真实记录。
          </p>
        </div>
        <p className="factory-recordings__count">
          {recordings === null ? '—' : `${recordings.length} 部工厂实录`}
        </p>
      </header>
      <ContentRefreshStatus {...refreshStatusOf(state)} className="factory-recordings__refresh" />
      {body}
      {open !== null && <RecordingPlayer recording={open} onClose={close} />}
    </section>
  );
}
