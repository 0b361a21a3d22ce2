// The case video grid and reel player as the client ships them, on synthetic catalogs, for
// run.mjs: scrolling a grid from top to bottom one step per animation frame (windowed, or every
// card rendered when intersection observers are withheld), and stepping the reel player.
import { useRef, type ReactNode } from 'react';

import { VideoDownloadProvider } from '../../src/app/VideoDownloadProvider';
import { CaseVideoGrid } from '../../src/components/media/CaseVideoGrid';
import { CaseReelPlayer } from '../../src/components/videos/CaseReelPlayer';
import type { CaseVideoItem } from '../../src/services/remoteCatalog';
import { mountOverPage, nextFrame } from '../pageTools';
import '../../src/styles/tokens.css';
import '../../src/styles/base.css';
import '../../src/styles/videoDownload.css';
import '../../src/styles/videos.css';

export interface ScrollResult {
  readonly frames: number[];
  readonly mostCards: number;
  readonly largestJumpPx: number;
  readonly scrollHeight: number;
}

declare global {
  interface Window {
    __caseBench: {
      scroll(count: number, windowed: boolean, stepPx: number): Promise<ScrollResult>;
      openReel(count: number, filmUrl: string): Promise<void>;
      step(): Promise<number>;
      bareStep(filmUrl: string): Promise<number>;
      videoElements(): number;
      close(): void;
    };
  }
}

const COVERS = Array.from({ length: 8 }, (_, index) => {
  const canvas = document.createElement('canvas');
  canvas.width = 180;
  canvas.height = 320;
  const context = canvas.getContext('2d')!;
  context.fillStyle = `hsl(${index * 40} 30% 40%)`;
  context.fillRect(0, 0, 180, 320);
  context.fillStyle = `hsl(${index * 40} 30% 70%)`;
  context.fillRect(20, 40, 140, 200);
  return canvas.toDataURL('image/jpeg', 0.8);
});

function catalog(count: number, filmUrl = 'https://cdn.velmo.test/velmo/videos/cases/x.mp4') {
  return Array.from({ length: count }, (_, index): CaseVideoItem => ({
    id: `case-${index}`,
    title: `上海滨江花园 ${index + 1} 号 客厅实景`,
    subtitle: '现代简约 · 全屋定制',
    duration: '00:24',
    categoryId: 'whole-house',
    coverUrl: COVERS[index % COVERS.length],
    videoUrl: `${filmUrl}${filmUrl.includes('?') ? '&' : '?'}v=${index}`,
    sourceOrder: index,
    ...(index % 7 === 3 ? { aspectRatio: 16 / 9 } : { aspectRatio: 9 / 16 }),
  }));
}

const titles = new Map([['whole-house', '全屋定制']]);

function mount(node: ReactNode) {
  mountOverPage('position:fixed;inset:0;background:#0b0a09').root.render(node);
}

function Grid({
  videos,
  onReady,
}: {
  videos: CaseVideoItem[];
  onReady: (el: HTMLElement) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  return (
    <div
      className="case-videos-page"
      ref={(element) => {
        scroller.current = element;
        if (element) onReady(element);
      }}
      style={{ height: '100vh' }}
    >
      <CaseVideoGrid
        videos={videos}
        categoryTitles={titles}
        scrollContainer={scroller}
        onSelect={() => undefined}
      />
    </div>
  );
}

const realObserver = window.IntersectionObserver;

async function scroll(count: number, windowed: boolean, stepPx: number): Promise<ScrollResult> {
  (window as { IntersectionObserver?: unknown }).IntersectionObserver = windowed
    ? realObserver
    : undefined;
  let container: HTMLElement | null = null;
  mount(<Grid videos={catalog(count)} onReady={(element) => (container = element)} />);
  for (let i = 0; i < 10; i += 1) await nextFrame();
  const scroller = container as unknown as HTMLElement;
  const frames: number[] = [];
  let mostCards = 0;
  let largestJumpPx = 0;
  let last = await nextFrame();
  while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
    // An anchor in view before the step: after it, it must sit exactly the step higher.
    const anchor = [...scroller.querySelectorAll<HTMLElement>('.case-card')].find(
      (card) => card.getBoundingClientRect().top >= 0,
    );
    const before = anchor?.getBoundingClientRect().top ?? 0;
    const fromTop = scroller.scrollTop;
    scroller.scrollTop = fromTop + stepPx;
    const moved = scroller.scrollTop - fromTop;
    const now = await nextFrame();
    frames.push(now - last);
    last = now;
    if (anchor?.isConnected) {
      largestJumpPx = Math.max(
        largestJumpPx,
        Math.abs(anchor.getBoundingClientRect().top - (before - moved)),
      );
    }
    mostCards = Math.max(mostCards, scroller.querySelectorAll('.case-card').length);
  }
  const result = { frames, mostCards, largestJumpPx, scrollHeight: scroller.scrollHeight };
  (window as { IntersectionObserver?: unknown }).IntersectionObserver = realObserver;
  return result;
}

let reelVideos: CaseVideoItem[] = [];

async function openReel(count: number, filmUrl: string) {
  reelVideos = catalog(count, filmUrl);
  mount(
    <VideoDownloadProvider>
      <CaseReelPlayer
        videos={reelVideos}
        startIndex={0}
        categoryTitles={titles}
        onClose={() => undefined}
      />
    </VideoDownloadProvider>,
  );
  await waitReady();
}

/** Resolves once the stage reports its video ready (first frame or playable). */
function waitReady(): Promise<void> {
  return new Promise((done) => {
    const check = () => {
      if (document.querySelector('.reel-player__stage')?.getAttribute('data-ready') === 'true') {
        done();
      } else requestAnimationFrame(check);
    };
    check();
  });
}

/** One step to the next video: milliseconds from the key to the new video's first frame. */
async function step(): Promise<number> {
  const stage = document.querySelector('.reel-player__stage')!;
  const previous = stage.querySelector('video');
  const previousSource = previous?.getAttribute('src');
  const start = performance.now();
  await new Promise<void>((done) => {
    const watch = () => {
      const video = stage.querySelector('video');
      if (video === null || (video === previous && video.getAttribute('src') === previousSource)) {
        return false;
      }
      observer.disconnect();
      if (video.readyState >= 2) done();
      else video.addEventListener('loadeddata', () => done(), { once: true });
      return true;
    };
    const observer = new MutationObserver(watch);
    observer.observe(stage, { childList: true, subtree: true, attributes: true });
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
  });
  return performance.now() - start;
}

/** The peer: one bare video element whose address changes, until its first frame. */
async function bareStep(filmUrl: string): Promise<number> {
  let video = document.getElementById('bare-video') as HTMLVideoElement | null;
  if (video === null) {
    mount(null);
    video = document.createElement('video');
    video.id = 'bare-video';
    video.muted = true;
    video.loop = true;
    video.playsInline = true;
    video.preload = 'auto';
    document.body.append(video);
  }
  const start = performance.now();
  const element = video;
  await new Promise<void>((done) => {
    element.addEventListener('loadeddata', () => done(), { once: true });
    element.src = filmUrl;
    void element.play().catch(() => undefined);
  });
  return performance.now() - start;
}

window.__caseBench = {
  scroll,
  openReel,
  step,
  bareStep,
  videoElements: () => document.querySelectorAll('video').length,
  close: () => {
    document.getElementById('bare-video')?.remove();
    mount(null);
  },
};
