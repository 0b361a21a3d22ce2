import { isHlsPlaylist, withVodCacheVersion } from '../../data/factoryRecordings';

export const RECORDING_MESSAGES = {
  unsupported: '当前设备不支持此视频格式',
  playback: '视频暂时无法播放，请检查网络后重试',
  init: '视频播放器初始化失败，请重试',
} as const;

const HLS_TYPE = 'application/vnd.apple.mpegurl';

/** The parts of hls.js a recording uses (the real class, or a test's stand-in). */
export interface HlsInstance {
  loadSource(url: string): void;
  attachMedia(media: HTMLMediaElement): void;
  recoverMediaError(): void;
  destroy(): void;
  on(event: string, listener: (event: string, data: HlsErrorData) => void): void;
}

export interface HlsErrorData {
  readonly fatal?: boolean;
  readonly type?: string;
}

export interface HlsLibrary {
  isSupported(): boolean;
  readonly Events: { readonly ERROR: string };
  readonly ErrorTypes: { readonly MEDIA_ERROR: string };
  new (config: Record<string, unknown>): HlsInstance;
}

export interface RecordingPlayback {
  /** Stops the library and empties the video. */
  stop(): void;
}

function requestPlay(video: HTMLVideoElement): void {
  // An autoplay refusal leaves the video paused with its controls; it is not a failure.
  void Promise.resolve(video.play()).catch(() => undefined);
}

function emptyVideo(video: HTMLVideoElement): void {
  video.pause();
  video.removeAttribute('src');
  video.load();
}

/**
 * Plays one recording in the video element: directly when it is not an HLS playlist or the web
 * view plays HLS itself, else through the HLS library, which gets one recovery of a fatal media
 * error. `onFailure` receives the message to show; the video is emptied before it is called.
 */
export function playRecording(
  video: HTMLVideoElement,
  mediaUrl: string,
  loadLibrary: () => Promise<HlsLibrary>,
  onFailure: (message: string) => void,
): RecordingPlayback {
  let stopped = false;
  let hls: HlsInstance | null = null;
  const stop = () => {
    stopped = true;
    hls?.destroy();
    hls = null;
    emptyVideo(video);
  };
  const fail = (message: string) => {
    if (stopped) return;
    stop();
    onFailure(message);
  };
  const onVideoError = () => fail(RECORDING_MESSAGES.playback);
  video.addEventListener('error', onVideoError);
  const playWhenReady = () => {
    if (!stopped) requestPlay(video);
  };

  if (!isHlsPlaylist(mediaUrl) || video.canPlayType(HLS_TYPE) !== '') {
    video.src = mediaUrl;
    requestPlay(video);
  } else {
    // Through the library, playback is asked for once the video can play. The library skips a
    // playhead that sits short of the first buffered frame with a seek, and this engine's media
    // pipeline may never preroll when that seek comes before its first picture: the film then
    // stalls at its start, buffered and silent.
    video.addEventListener('canplay', playWhenReady, { once: true });
    void loadLibrary().then(
      (Hls) => {
        if (stopped) return;
        if (!Hls.isSupported()) {
          fail(RECORDING_MESSAGES.unsupported);
          return;
        }
        try {
          const instance = new Hls({
            enableWorker: true,
            backBufferLength: 60,
            xhrSetup: (xhr: XMLHttpRequest, url: string) => {
              const versioned = withVodCacheVersion(url);
              if (versioned !== url) xhr.open('GET', versioned, true);
            },
          });
          hls = instance;
          let recovered = false;
          instance.on(Hls.Events.ERROR, (_event, data) => {
            if (!data.fatal) return;
            if (data.type === Hls.ErrorTypes.MEDIA_ERROR && !recovered) {
              recovered = true;
              instance.recoverMediaError();
              return;
            }
            fail(RECORDING_MESSAGES.playback);
          });
          instance.loadSource(mediaUrl);
          instance.attachMedia(video);
        } catch {
          fail(RECORDING_MESSAGES.init);
        }
      },
      () => fail(RECORDING_MESSAGES.init),
    );
  }

  return {
    stop() {
      video.removeEventListener('error', onVideoError);
      video.removeEventListener('canplay', playWhenReady);
      stop();
    },
  };
}
