/**
 * The local profile's camera player kit. The vendor's kit plays its own "ezopen://" addresses
 * through the vendor's cloud, which nothing on this machine answers; this kit takes the same
 * constructor options, calls and callbacks, asks the camera cloud's open API for the camera's HLS
 * address with the session's access token, and plays it in a <video> element through hls.js. When
 * it is destroyed it tells the streaming host to stop the stream, as the vendor's kit does, and
 * counts as destroyed once the host has answered.
 */
import type Hls from 'hls.js';

import type { CameraKit, CameraKitPlayer, CameraKitPlayerOptions } from '../factoryLivePlayer';
import { fetchEzvizHlsAddress } from '../factoryLive';

const LIVE_ADDRESS = /^ezopen:\/\/[^/]+\/([^/]+)\/(\d{1,3})(?:\.hd)?\.live$/;

function parseLiveAddress(url: string): { deviceSerial: string; cameraNo: number } | null {
  const match = LIVE_ADDRESS.exec(url);
  if (match === null) return null;
  return { deviceSerial: decodeURIComponent(match[1]), cameraNo: Number(match[2]) };
}

class StandInPlayer implements CameraKitPlayer {
  private readonly video: HTMLVideoElement;
  private readonly abort = new AbortController();
  private hls: Hls | null = null;
  private streamUrl: string | null = null;
  private firstFrameSeen = false;
  private recovered = false;
  private destroyed = false;

  constructor(private readonly options: CameraKitPlayerOptions) {
    const container = document.getElementById(options.id);
    const camera = parseLiveAddress(options.url);
    if (container === null || camera === null) throw new Error('invalid player options');
    this.video = document.createElement('video');
    this.video.className = 'factory-live__video';
    this.video.muted = !options.audio;
    this.video.playsInline = true;
    this.video.autoplay = true;
    this.resize(options.width, options.height);
    container.append(this.video);
    this.video.addEventListener('playing', this.onPlaying);
    this.video.addEventListener('timeupdate', this.onPlaying);
    this.video.addEventListener('error', this.onMediaError);
    void this.connect(camera);
  }

  private readonly onPlaying = () => {
    if (this.firstFrameSeen || this.destroyed || this.video.readyState < 2) return;
    this.firstFrameSeen = true;
    this.options.handleFirstFrameDisplay();
  };

  private readonly onError = (detail?: unknown) => {
    if (this.destroyed) return;
    this.options.handleError({ type: 'handleRunTimeInfoError', data: detail ?? null });
  };

  /** A media error gets one recovery through hls.js (a decoder the previous player still held). */
  private readonly onMediaError = (detail?: unknown) => {
    if (this.destroyed) return;
    if (this.hls !== null && !this.recovered) {
      this.recovered = true;
      this.hls.recoverMediaError();
      return;
    }
    this.onError(detail);
  };

  private async connect(camera: { deviceSerial: string; cameraNo: number }): Promise<void> {
    try {
      const address = await fetchEzvizHlsAddress(
        { id: this.options.id, title: '', isDefault: false, ...camera },
        { accessToken: this.options.accessToken },
        { signal: this.abort.signal },
      );
      const { default: HlsPlayer } = await import('hls.js');
      if (this.destroyed) return;
      this.streamUrl = address.playback.url;
      if (!HlsPlayer.isSupported()) {
        this.video.src = address.playback.url;
        return;
      }
      // The picture starts where the playlist window starts, so the player has no reason to move
      // the playhead once the first segment is in: a seek while the web view is still building
      // its media pipeline can fail the stream or hold the page for good.
      const hls = new HlsPlayer({ enableWorker: true, lowLatencyMode: true, startPosition: 0 });
      this.hls = hls;
      hls.on(HlsPlayer.Events.ERROR, (_event, data) => {
        if (!data.fatal) return;
        if (data.type === HlsPlayer.ErrorTypes.MEDIA_ERROR) this.onMediaError(data.details);
        else this.onError(data.details);
      });
      hls.loadSource(address.playback.url);
      hls.attachMedia(this.video);
    } catch (error) {
      this.onError(error);
    }
  }

  play(): Promise<void> {
    return this.video.play();
  }

  openSound(): void {
    this.video.muted = false;
  }

  closeSound(): void {
    this.video.muted = true;
  }

  resize(width: number, height: number): void {
    this.video.style.width = `${width}px`;
    this.video.style.height = `${height}px`;
  }

  async destroy(): Promise<void> {
    if (this.destroyed) return;
    this.destroyed = true;
    this.abort.abort();
    // Playback stops before the media pipeline is torn down.
    this.video.pause();
    this.hls?.destroy();
    this.hls = null;
    this.video.removeAttribute('src');
    this.video.load();
    this.video.remove();
    if (this.streamUrl === null) return;
    const stop = new URL('stop', this.streamUrl);
    stop.searchParams.set('stream', new URL(this.streamUrl).pathname.split('/').pop() ?? '');
    await fetch(stop, { method: 'POST', credentials: 'omit', cache: 'no-store' }).catch(
      () => undefined,
    );
  }
}

export const standInCameraKit: CameraKit = { EZUIKitPlayer: StandInPlayer };
