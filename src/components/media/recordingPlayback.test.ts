// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  playRecording,
  RECORDING_MESSAGES,
  type HlsErrorData,
  type HlsLibrary,
} from './recordingPlayback';

const PLAYLIST = 'https://vod.velmo.test/velmo/factory/production-recording-01/index.m3u8';

function fakeHls(supported = true) {
  const instances: FakeHls[] = [];
  class FakeHls {
    static isSupported = () => supported;
    static Events = { ERROR: 'error' };
    static ErrorTypes = { MEDIA_ERROR: 'media' };
    readonly listeners = new Map<string, (event: string, data: HlsErrorData) => void>();
    readonly config: Record<string, unknown>;
    source: string | null = null;
    recoveries = 0;
    destroyed = false;
    constructor(config: Record<string, unknown>) {
      this.config = config;
      instances.push(this);
    }
    on(event: string, listener: (event: string, data: HlsErrorData) => void) {
      this.listeners.set(event, listener);
    }
    loadSource(url: string) {
      this.source = url;
    }
    attachMedia() {}
    recoverMediaError() {
      this.recoveries += 1;
    }
    destroy() {
      this.destroyed = true;
    }
    emit(event: string, data: HlsErrorData = {}) {
      this.listeners.get(event)?.(event, data);
    }
  }
  return { library: FakeHls as unknown as HlsLibrary, instances };
}

function video(canPlayHls = false) {
  const element = document.createElement('video');
  vi.spyOn(element, 'canPlayType').mockReturnValue(canPlayHls ? 'maybe' : '');
  const play = vi.spyOn(element, 'play').mockRejectedValue(new Error('autoplay refused'));
  vi.spyOn(element, 'load').mockImplementation(() => undefined);
  vi.spyOn(element, 'pause').mockImplementation(() => undefined);
  return { element, play };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.restoreAllMocks());

describe('playRecording', () => {
  it.each([
    ['an MP4 file', 'https://cdn.velmo.test/velmo/app-content/media/public/factory/a.mp4', false],
    ['a playlist the web view plays itself', PLAYLIST, true],
  ])(
    'gives %s to the video directly, and an autoplay refusal is no failure',
    async (_name, url, native) => {
      const { library, instances } = fakeHls();
      const { element, play } = video(native);
      const onFailure = vi.fn();
      playRecording(element, url, async () => library, onFailure);
      await flush();
      expect(element.getAttribute('src')).toBe(url);
      expect(play).toHaveBeenCalled();
      expect(instances).toHaveLength(0);
      expect(onFailure).not.toHaveBeenCalled();
    },
  );

  it('plays a playlist through the library with a worker and a 60 s back buffer', async () => {
    const { library, instances } = fakeHls();
    playRecording(video().element, PLAYLIST, async () => library, vi.fn());
    await flush();
    expect(instances[0].config).toMatchObject({ enableWorker: true, backBufferLength: 60 });
    expect(instances[0].source).toBe(PLAYLIST);
  });

  // The library seeks over a gap before the first buffered frame only while the video plays; a
  // seek before the engine's first picture can stall the film for good.
  it('asks for playback through the library only once the video can play, and only once', async () => {
    const { library } = fakeHls();
    const { element, play } = video();
    playRecording(element, PLAYLIST, async () => library, vi.fn());
    await flush();
    expect(play).not.toHaveBeenCalled();
    element.dispatchEvent(new Event('canplay'));
    expect(play).toHaveBeenCalledOnce();
    // A later "canplay" (after the dealer paused and sought) leaves the video paused.
    element.dispatchEvent(new Event('canplay'));
    expect(play).toHaveBeenCalledOnce();
  });

  it('asks for nothing once stopped before the video could play', async () => {
    const { library } = fakeHls();
    const { element, play } = video();
    const playback = playRecording(element, PLAYLIST, async () => library, vi.fn());
    await flush();
    playback.stop();
    element.dispatchEvent(new Event('canplay'));
    expect(play).not.toHaveBeenCalled();
  });

  it('recovers the first fatal media error once and fails on the second', async () => {
    const { library, instances } = fakeHls();
    const { element } = video();
    const onFailure = vi.fn();
    playRecording(element, PLAYLIST, async () => library, onFailure);
    await flush();
    instances[0].emit('error', { fatal: false, type: 'media' });
    instances[0].emit('error', { fatal: true, type: 'media' });
    expect(instances[0].recoveries).toBe(1);
    expect(onFailure).not.toHaveBeenCalled();
    instances[0].emit('error', { fatal: true, type: 'media' });
    expect(instances[0].recoveries).toBe(1);
    expect(onFailure).toHaveBeenCalledWith(RECORDING_MESSAGES.playback);
    expect(instances[0].destroyed).toBe(true);
  });

  it('fails at once on a fatal network error', async () => {
    const { library, instances } = fakeHls();
    const onFailure = vi.fn();
    playRecording(video().element, PLAYLIST, async () => library, onFailure);
    await flush();
    instances[0].emit('error', { fatal: true, type: 'network' });
    expect(onFailure).toHaveBeenCalledExactlyOnceWith(RECORDING_MESSAGES.playback);
  });

  it.each([
    ['no media source support', async () => fakeHls(false).library, RECORDING_MESSAGES.unsupported],
    [
      'a library that does not load',
      () => Promise.reject(new Error('chunk')),
      RECORDING_MESSAGES.init,
    ],
  ])('reports %s', async (_name, load, message) => {
    const onFailure = vi.fn();
    playRecording(video().element, PLAYLIST, load as () => Promise<HlsLibrary>, onFailure);
    await flush();
    expect(onFailure).toHaveBeenCalledWith(message);
  });

  it('adds the cache version to video-on-demand requests only', async () => {
    const { library, instances } = fakeHls();
    playRecording(video().element, PLAYLIST, async () => library, vi.fn());
    await flush();
    const setup = instances[0].config.xhrSetup as (xhr: XMLHttpRequest, url: string) => void;
    const opened: string[] = [];
    const xhr = {
      open: (_method: string, url: string) => opened.push(url),
    } as unknown as XMLHttpRequest;
    setup(xhr, 'https://vod.velmo.test/hls/seg.ts?n=1');
    setup(xhr, 'https://cdn.velmo.test/other.ts');
    expect(opened).toEqual(['https://vod.velmo.test/hls/seg.ts?n=1&pv=20260904-cors']);
  });

  it('stops the library and empties the video when closed, and ignores later errors', async () => {
    const { library, instances } = fakeHls();
    const { element } = video();
    const onFailure = vi.fn();
    const playback = playRecording(element, PLAYLIST, async () => library, onFailure);
    await flush();
    playback.stop();
    expect(instances[0].destroyed).toBe(true);
    element.dispatchEvent(new Event('error'));
    instances[0].emit('error', { fatal: true, type: 'network' });
    expect(onFailure).not.toHaveBeenCalled();
  });
});
