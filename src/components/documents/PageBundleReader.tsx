import {
  ChevronLeft,
  ChevronRight,
  Columns2,
  Expand,
  GalleryHorizontal,
  RectangleVertical,
  RotateCw,
  ZoomIn,
  ZoomOut,
} from 'lucide-react';
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent,
} from 'react';

import type { ManagedDocument, PageManifest } from '../../content/managedContent';
import { errorMessage } from '../../services/remoteCatalog';
import {
  displayCount,
  displayIndex,
  pageLayout,
  pageOfDisplayIndex,
  readerView,
  thumbnailPicture,
  type PageLayout,
  type ReaderMode,
  type ShownPage,
} from './pageLayout';
import { loadPageManifest } from './pageManifest';
import { PROTECTED_PICTURE_FAILED } from './protectedPictures';
import {
  clampZoom,
  doubleClickZoom,
  dragPan,
  MAX_ZOOM,
  MIN_ZOOM,
  NO_PAN,
  readerKeyAction,
  wheelZoom,
  ZOOM_STEP,
  zoomBy,
  zoomPercent,
  type Point,
} from './readerControls';
import {
  initialPageIndex,
  readingProgressKey,
  readStoredProgress,
  storedProgressText,
} from './readingPosition';
import { ThumbnailStrip } from './ThumbnailStrip';
import { usePagePictures, type PagePictures, type PictureState } from './usePagePictures';

/** Keys typed into these stay with them. */
const TYPING_TARGETS = 'input, textarea, select, [contenteditable="true"]';

/** Spread mode is the first choice on a window at least this wide. */
export const SPREAD_MODE_MIN_WIDTH = 940;

type ManifestState =
  | { readonly state: 'loading' }
  | { readonly state: 'ready'; readonly manifest: PageManifest }
  | { readonly state: 'failed'; readonly error: unknown };

function useManifest(document: ManagedDocument): ManifestState {
  const [state, setState] = useState<ManifestState>({ state: 'loading' });
  useEffect(() => {
    let current = true;
    loadPageManifest(document).then(
      (manifest) => current && setState({ state: 'ready', manifest }),
      (error: unknown) => current && setState({ state: 'failed', error }),
    );
    return () => {
      current = false;
    };
  }, [document]);
  return state;
}

function readRemembered(key: string, account: string | null): number | null {
  if (account === null) return null;
  try {
    return readStoredProgress(localStorage.getItem(key), account);
  } catch {
    return null;
  }
}

function remember(key: string, account: string | null, page: number): void {
  if (account === null) return;
  try {
    localStorage.setItem(key, storedProgressText(account, page));
  } catch {
    // A full or refused store only loses the position, never the reading.
  }
}

function PagePicture({
  shown,
  picture,
  label,
  onRetry,
}: {
  shown: ShownPage | { picture: number; half?: undefined };
  picture: PictureState;
  label: string;
  onRetry: () => void;
}) {
  const halfClass = shown.half === undefined ? '' : ` reader-page__picture--${shown.half}`;
  return (
    <figure className="reader-page" aria-label={label}>
      {picture.state === 'ready' && (
        <img
          className={`reader-page__picture${halfClass}`}
          src={picture.url}
          alt={label}
          decoding="async"
          draggable={false}
        />
      )}
      {picture.state === 'failed' && (
        <div className="reader-page__failed" role="alert">
          <p>{PROTECTED_PICTURE_FAILED}</p>
          <button type="button" onClick={onRetry}>
            <RotateCw size={14} aria-hidden />
            重试
          </button>
        </div>
      )}
    </figure>
  );
}

interface StageProps {
  readonly manifest: PageManifest;
  readonly layout: PageLayout;
  readonly mode: ReaderMode;
  readonly page: number;
  readonly pictures: PagePictures;
  readonly zoom: number;
  readonly pan: Point;
  readonly onZoom: (zoom: number) => void;
  readonly onPan: (pan: Point) => void;
}

/** The current page or pages, zoomed and panned; the wheel with Control or Command zooms. */
function ReaderStage({
  manifest,
  layout,
  mode,
  page,
  pictures,
  zoom,
  pan,
  onZoom,
  onPan,
}: StageProps) {
  const frame = useRef<HTMLDivElement>(null);
  const drag = useRef<{ pan: Point; pointer: Point } | null>(null);
  const zoomRef = useRef(zoom);
  useEffect(() => {
    zoomRef.current = zoom;
  }, [zoom]);

  useEffect(() => {
    const element = frame.current;
    if (element === null) return undefined;
    // A passive listener could not keep the web view from zooming the whole page.
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      onZoom(wheelZoom(zoomRef.current, event.deltaY));
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, [onZoom]);

  const view = readerView(layout, mode, page);
  const pageAspect =
    layout.arrangement === 'cover_spreads'
      ? manifest.spreadWidth / 2 / manifest.spreadHeight
      : manifest.spreadWidth / manifest.spreadHeight;
  const units = view.kind === 'spread' ? 1 : view.pages.length;
  const aspect = view.kind === 'spread' ? manifest.spreadWidth / manifest.spreadHeight : pageAspect;

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (zoom <= MIN_ZOOM || event.button !== 0) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { pan, pointer: { x: event.clientX, y: event.clientY } };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    const element = frame.current;
    if (start === null || element === null) return;
    const bounds = { width: element.clientWidth, height: element.clientHeight };
    onPan(dragPan(start.pan, start.pointer, { x: event.clientX, y: event.clientY }, zoom, bounds));
  };
  const endDrag = () => {
    drag.current = null;
  };

  return (
    <div
      className={`reader-stage__frame${zoom > MIN_ZOOM ? ' reader-stage__frame--zoomed' : ''}`}
      ref={frame}
      onDoubleClick={() => onZoom(doubleClickZoom(zoom))}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
    >
      <div
        className="reader-stage__pages"
        style={
          {
            transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`,
            '--reader-ratio': String(aspect * units),
          } as CSSProperties
        }
      >
        {view.kind === 'spread' ? (
          <PagePicture
            shown={{ picture: view.picture }}
            picture={pictures.picture('page', view.picture)}
            label={`第 ${view.picture + 1} 跨页`}
            onRetry={pictures.retry}
          />
        ) : (
          view.pages.map((shown) => (
            <PagePicture
              key={shown.page}
              shown={shown}
              picture={pictures.picture('page', shown.picture)}
              label={`第 ${shown.page + 1} 页`}
              onRetry={pictures.retry}
            />
          ))
        )}
      </div>
    </div>
  );
}

interface ReaderProps {
  readonly document: ManagedDocument;
  readonly remoteDocumentsBaseUrl: string;
  readonly requestedPage: number | null;
  /** Whose reading position this is; null keeps none. */
  readonly account: string | null;
}

function BundleReader({
  document,
  remoteDocumentsBaseUrl,
  manifest,
  requestedPage,
  account,
}: ReaderProps & { readonly manifest: PageManifest }) {
  const layout = useMemo(() => pageLayout(manifest), [manifest]);
  const progressKey = readingProgressKey(document.id);
  const [page, setPage] = useState(() =>
    initialPageIndex(requestedPage, readRemembered(progressKey, account), layout.pageCount),
  );
  const [mode, setMode] = useState<ReaderMode>(() =>
    globalThis.innerWidth >= SPREAD_MODE_MIN_WIDTH ? 'spread' : 'single',
  );
  const [zoom, setZoom] = useState(MIN_ZOOM);
  const [pan, setPan] = useState<Point>(NO_PAN);
  const [showStrip, setShowStrip] = useState(true);
  const stage = useRef<HTMLDivElement>(null);

  const count = displayCount(layout, mode);
  const index = displayIndex(layout, mode, page);
  const pictures = usePagePictures(document, remoteDocumentsBaseUrl, manifest, layout, mode, page);

  const choose = useCallback(
    (unit: number) => {
      const next = pageOfDisplayIndex(layout, mode, unit);
      setPage(next);
      setZoom(MIN_ZOOM);
      setPan(NO_PAN);
      remember(progressKey, account, next);
    },
    [layout, mode, progressKey, account],
  );
  const changeZoom = useCallback((next: number) => {
    const zoomed = clampZoom(next);
    setZoom(zoomed);
    if (zoomed <= MIN_ZOOM) setPan(NO_PAN);
  }, []);
  const fullScreen = useCallback(() => {
    stage.current?.requestFullscreen?.().catch(() => undefined);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { target } = event;
      if (target instanceof Element && target.closest(TYPING_TARGETS)) return;
      const action = readerKeyAction(event);
      if (action === null) return;
      if (action === 'previous' || action === 'next') {
        event.preventDefault();
        choose(index + (action === 'next' ? 1 : -1));
      } else if (action === 'full-screen') {
        fullScreen();
      } else {
        changeZoom(zoomBy(zoom, action === 'zoom-in' ? ZOOM_STEP : -ZOOM_STEP));
      }
    };
    globalThis.addEventListener('keydown', onKey);
    return () => globalThis.removeEventListener('keydown', onKey);
  }, [choose, index, zoom, changeZoom, fullScreen]);

  const thumbnail = useCallback(
    (unit: number) => pictures.picture('thumbnail', thumbnailPicture(layout, mode, unit)),
    [pictures, layout, mode],
  );

  return (
    <>
      <div className="reader-toolbar" role="toolbar" aria-label="阅读工具">
        <button
          type="button"
          onClick={() => {
            setMode(mode === 'single' ? 'spread' : 'single');
            setZoom(MIN_ZOOM);
            setPan(NO_PAN);
          }}
        >
          {mode === 'single' ? (
            <Columns2 size={16} aria-hidden />
          ) : (
            <RectangleVertical size={16} aria-hidden />
          )}
          {mode === 'single' ? '切换为双页' : '切换为单页'}
        </button>
        <div className="reader-toolbar__zoom">
          <button
            type="button"
            aria-label="缩小"
            title="缩小"
            disabled={zoom <= MIN_ZOOM}
            onClick={() => changeZoom(zoomBy(zoom, -ZOOM_STEP))}
          >
            <ZoomOut size={16} aria-hidden />
          </button>
          <output aria-label="缩放比例">{zoomPercent(zoom)}</output>
          <button
            type="button"
            aria-label="放大"
            title="放大"
            disabled={zoom >= MAX_ZOOM}
            onClick={() => changeZoom(zoomBy(zoom, ZOOM_STEP))}
          >
            <ZoomIn size={16} aria-hidden />
          </button>
        </div>
        <button type="button" onClick={fullScreen}>
          <Expand size={16} aria-hidden />
          全屏阅读
        </button>
        <button type="button" aria-pressed={showStrip} onClick={() => setShowStrip(!showStrip)}>
          <GalleryHorizontal size={16} aria-hidden />
          {showStrip ? '隐藏缩略页' : '显示缩略页'}
        </button>
      </div>

      <div className="reader-stage" ref={stage}>
        <button
          type="button"
          className="reader-stage__edge reader-stage__edge--previous"
          aria-label="上一页"
          title="上一页"
          disabled={index <= 0}
          onClick={() => choose(index - 1)}
        >
          <ChevronLeft size={28} aria-hidden />
        </button>
        <ReaderStage
          manifest={manifest}
          layout={layout}
          mode={mode}
          page={page}
          pictures={pictures}
          zoom={zoom}
          pan={pan}
          onZoom={changeZoom}
          onPan={setPan}
        />
        <button
          type="button"
          className="reader-stage__edge reader-stage__edge--next"
          aria-label="下一页"
          title="下一页"
          disabled={index >= count - 1}
          onClick={() => choose(index + 1)}
        >
          <ChevronRight size={28} aria-hidden />
        </button>
      </div>

      <div className="reader-progress" aria-hidden>
        <span style={{ width: `${((index + 1) / count) * 100}%` }} />
      </div>
      {showStrip && (
        <ThumbnailStrip
          count={count}
          current={index}
          mode={mode}
          thumbnail={thumbnail}
          onChoose={choose}
        />
      )}
    </>
  );
}

/** The page-bundle reader: the manifest first, then the pages. */
export function PageBundleReader(props: ReaderProps) {
  const manifest = useManifest(props.document);
  return (
    <section className="page-bundle-reader" aria-label={`${props.document.title}阅读器`}>
      {manifest.state === 'loading' && (
        <div className="reader-placeholder" aria-label="分页资料加载中" aria-busy="true" />
      )}
      {manifest.state === 'failed' && (
        <div className="reader-error" role="alert">
          <h3>高清资料暂时无法读取</h3>
          <p>{errorMessage(manifest.error, '分页清单读取失败')}</p>
          <button type="button" onClick={() => globalThis.location.reload()}>
            <RotateCw size={16} aria-hidden />
            重新载入
          </button>
        </div>
      )}
      {manifest.state === 'ready' && <BundleReader {...props} manifest={manifest.manifest} />}
    </section>
  );
}
