// The factory live page as the client ships it (the local profile, so the local camera kit plays
// the live HLS through hls.js), for run.mjs: from "确认并连接" to the first live frame, camera
// switches to the next frame, and the same two against a bare hls.js player on the same streams.
import Hls from 'hls.js';
import { createRoot, type Root } from 'react-dom/client';

import { FactoryLivePage } from '../../src/pages/FactoryLivePage';
import '../../src/styles/tokens.css';
import '../../src/styles/base.css';
import '../../src/styles/loading.css';
import '../../src/styles/videos.css';

declare global {
  interface Window {
    __factoryBench: {
      firstFrame(): Promise<number>;
      switchCamera(): Promise<number>;
      close(): void;
      bareFirstFrame(url: string): Promise<number>;
      bareSwitch(url: string): Promise<number>;
      bareClose(): void;
      videoElements(): number;
    };
  }
}

const container = document.getElementById('root')!;
let root: Root | null = null;

/** Resolves when `check` holds, looked at after every DOM change. */
function whenDom(check: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    if (check()) {
      resolve();
      return;
    }
    const observer = new MutationObserver(() => {
      if (!check()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

const text = (css: string) => document.querySelector(css)?.textContent?.trim() ?? '';
const playing = () => text('.factory-status__value') === '实时直播中';

function closePage() {
  root?.unmount();
  root = null;
}

let switchTarget = 0;

let bare: { hls: Hls; video: HTMLVideoElement } | null = null;

function bareClose() {
  bare?.hls.destroy();
  bare?.video.remove();
  bare = null;
}

/** A bare hls.js player: a new element and instance, to the first frame as the local kit sees it. */
function bareStart(url: string): Promise<number> {
  bareClose();
  const started = performance.now();
  const video = document.createElement('video');
  video.muted = true;
  video.autoplay = true;
  video.style.width = '640px';
  document.body.append(video);
  const hls = new Hls({ enableWorker: true, lowLatencyMode: true });
  bare = { hls, video };
  return new Promise((resolve) => {
    const onFrame = () => {
      if (video.readyState < 2) return;
      video.removeEventListener('timeupdate', onFrame);
      video.removeEventListener('playing', onFrame);
      resolve(performance.now() - started);
    };
    video.addEventListener('playing', onFrame);
    video.addEventListener('timeupdate', onFrame);
    hls.loadSource(url);
    hls.attachMedia(video);
  });
}

window.__factoryBench = {
  async firstFrame() {
    closePage();
    localStorage.removeItem('velmo.factoryLive.privacyAccepted.v1');
    localStorage.removeItem('velmo.factoryLive.preferredCamera.v1');
    root = createRoot(container);
    root.render(<FactoryLivePage />);
    await whenDom(() =>
      [...document.querySelectorAll('button')].some((b) => b.textContent === '确认并连接'),
    );
    const button = [...document.querySelectorAll('button')].find(
      (b) => b.textContent === '确认并连接',
    )!;
    const started = performance.now();
    button.click();
    await whenDom(playing);
    switchTarget = 0;
    return performance.now() - started;
  },
  async switchCamera() {
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('.factory-channel')];
    switchTarget = (switchTarget + 1) % buttons.length;
    const target = buttons[switchTarget];
    const name = target.querySelector('.factory-channel__name')!.textContent;
    const started = performance.now();
    target.click();
    await whenDom(() => text('.factory-live__camera') === name && playing());
    return performance.now() - started;
  },
  close: closePage,
  bareFirstFrame: bareStart,
  bareSwitch: bareStart,
  bareClose,
  videoElements: () => document.querySelectorAll('video').length,
};
