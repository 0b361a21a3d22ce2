import { useState } from 'react';

import { VideoDownloadButton } from '../../app/VideoDownloadProvider';
import { formatTutorialDuration, type AiTutorialVideo } from '../../data/aiTutorials';
import { PlayerDialog } from './PlayerDialog';
import { useVideoSource } from './useVideoPlayback';

const videoSupported = () =>
  typeof document !== 'undefined' &&
  typeof document.createElement('video').canPlayType === 'function';

/** The course player: the platform's own controls, the course's details and its download. */
export function TutorialPlayer({
  video,
  categoryTitle,
  onClose,
}: {
  video: AiTutorialVideo;
  categoryTitle: string;
  onClose: () => void;
}) {
  const source = useVideoSource(video.videoUrl);
  const [failedId, setFailedId] = useState<string | null>(null);
  const [supported] = useState(videoSupported);

  let stage;
  if (!supported) stage = <p className="course-player__notice">当前系统不支持视频播放。</p>;
  else if (failedId === video.id)
    stage = (
      <div className="course-player__notice" role="alert">
        <p className="course-player__notice-title">视频暂时无法播放</p>
        <p>请检查网络后重新打开课程。</p>
      </div>
    );
  else
    stage = source !== null && (
      <video
        key={video.id}
        className="course-player__video"
        src={source}
        poster={video.coverUrl}
        controls
        autoPlay
        playsInline
        preload="metadata"
        onError={() => setFailedId(video.id)}
      />
    );

  return (
    <PlayerDialog
      label={`播放课程：${video.title}`}
      closeLabel="关闭课程"
      aspectRatio={`${video.pixelWidth} / ${video.pixelHeight}`}
      onClose={onClose}
      stage={stage}
    >
      <p className="course-player__category">{categoryTitle}</p>
      <h2 className="course-player__title">{video.title}</h2>
      <p className="course-player__summary">{video.summary}</p>
      <dl className="course-player__facts">
        <div>
          <dt>时长</dt>
          <dd>{formatTutorialDuration(video.durationSeconds)}</dd>
        </div>
        <div>
          <dt>画面</dt>
          <dd>
            {video.pixelWidth} × {video.pixelHeight}
          </dd>
        </div>
      </dl>
      {video.tags.length > 0 && (
        <ul className="course-player__tags" aria-label="课程标签">
          {video.tags.map((tag) => (
            <li key={tag}>{tag}</li>
          ))}
        </ul>
      )}
      <VideoDownloadButton url={video.videoUrl} title={video.title} variant="label" />
    </PlayerDialog>
  );
}
