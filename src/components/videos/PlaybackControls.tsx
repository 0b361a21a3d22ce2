import { Maximize, Pause, Play, RotateCw, Volume2, VolumeX, X } from 'lucide-react';
import type { RefObject } from 'react';

import { VideoDownloadButton } from '../../app/VideoDownloadProvider';
import { requestElementFullscreen, type VideoPlayback } from './useVideoPlayback';

/** Play or pause, sound, download, full screen and close: the bar of the brand and reel players. */
export function PlaybackControls({
  playback,
  url,
  title,
  player,
  onClose,
  closeLabel,
  closeRef,
}: {
  playback: VideoPlayback;
  url: string;
  title: string;
  /** The element shown full screen: the whole player. */
  player: RefObject<HTMLElement | null>;
  onClose: () => void;
  closeLabel: string;
  closeRef?: RefObject<HTMLButtonElement | null>;
}) {
  const playLabel = playback.playing ? '暂停' : '播放';
  const soundLabel = playback.muted ? '打开声音' : '静音';
  return (
    <div className="player-controls">
      <button
        type="button"
        className="player-control"
        onClick={playback.toggle}
        aria-label={playLabel}
        title={playLabel}
      >
        {playback.playing ? <Pause aria-hidden /> : <Play aria-hidden />}
      </button>
      <button
        type="button"
        className="player-control"
        onClick={playback.toggleMuted}
        aria-label={soundLabel}
        title={soundLabel}
      >
        {playback.muted ? <VolumeX aria-hidden /> : <Volume2 aria-hidden />}
      </button>
      <VideoDownloadButton url={url} title={title} className="player-control" />
      <button
        type="button"
        className="player-control"
        onClick={() => requestElementFullscreen(player.current)}
        aria-label="全屏播放"
        title="全屏播放"
      >
        <Maximize aria-hidden />
      </button>
      <button
        type="button"
        ref={closeRef}
        className="player-control player-control--close"
        onClick={onClose}
        aria-label={closeLabel}
        title={closeLabel}
      >
        <X aria-hidden />
      </button>
    </div>
  );
}

/** The retry offered after a playback error; it mounts a fresh element for the same film. */
export function PlayerRetry({ label, onRetry }: { label: string; onRetry: () => void }) {
  return (
    <button type="button" className="player-retry" onClick={onRetry}>
      <RotateCw aria-hidden />
      {label}
    </button>
  );
}
