import {
  AppWindow,
  ArrowLeft,
  LoaderCircle,
  Maximize,
  RotateCw,
  TriangleAlert,
} from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate, useSearchParams } from 'react-router';

import { usePortalFrame } from '../components/webPortal/usePortalFrame';
import { canOpenApplicationWindows, openApplicationWindow } from '../services/applicationWindows';
import {
  portalRequiresApplicationWindow,
  portalTitle,
  validatedPortalUrl,
} from '../services/webPortal';
import '../styles/webPortal.css';

export const PORTAL_MESSAGES = {
  invalid: '网页地址无效，无法在应用内打开。',
  refusesFraming: '维尔墨官网启用了防嵌套保护，正在改用独立应用窗口打开。',
  slow: '网页加载时间较长，可以重试或改用应用窗口继续。',
  failed: '网页暂时无法显示，请重试。',
  windowFailed: '应用窗口暂时无法创建，请重试当前页面。',
} as const;

/** Permissions a framed site may ask for. */
const FRAME_PERMISSIONS =
  'accelerometer; autoplay; camera; clipboard-read; clipboard-write; fullscreen; gyroscope; microphone';
/** Everything a site needs to work in the frame, but never navigating the interface itself. */
const FRAME_SANDBOX =
  'allow-downloads allow-forms allow-modals allow-popups allow-popups-to-escape-sandbox allow-same-origin allow-scripts';

function toggleFullscreen(): void {
  try {
    const change = document.fullscreenElement
      ? document.exitFullscreen()
      : document.documentElement.requestFullscreen();
    void change.catch(() => undefined);
  } catch {
    // Full screen is a convenience: a refusal changes nothing.
  }
}

function useGoBack(): () => void {
  const navigate = useNavigate();
  const { key } = useLocation();
  return useCallback(() => {
    if (key !== 'default') void navigate(-1);
    else void navigate('/');
  }, [navigate, key]);
}

/** Opening the address in an application window, at most one at a time. */
function useApplicationWindow(address: URL | null, title: string) {
  const [opening, setOpening] = useState(false);
  const [failed, setFailed] = useState(false);
  const [opened, setOpened] = useState(false);
  const busy = useRef(false);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const open = useCallback(async (): Promise<boolean> => {
    if (address === null || busy.current) return false;
    busy.current = true;
    setOpening(true);
    setFailed(false);
    const created = await openApplicationWindow(address, title);
    busy.current = false;
    if (!mounted.current) return false;
    setOpening(false);
    setFailed(!created);
    setOpened(created);
    return created;
  }, [address, title]);

  const forget = useCallback(() => {
    setFailed(false);
    setOpened(false);
  }, []);

  return { opening, failed, opened, open, forget };
}

function PortalView({ address, title }: { address: URL | null; title: string }) {
  const goBack = useGoBack();
  const desktop = canOpenApplicationWindows();
  const needsWindow = address !== null && portalRequiresApplicationWindow(address);
  const framed = address !== null && !needsWindow;
  const {
    phase,
    slow,
    attempt,
    attachFrame,
    onLoad,
    onError,
    reload: reloadFrame,
  } = usePortalFrame(framed);
  const appWindow = useApplicationWindow(address, title);

  // Once per address, even when effects run twice: the page's arrival opens the window.
  const arrivalOpened = useRef(false);
  const { open } = appWindow;
  useEffect(() => {
    if (!needsWindow || !desktop || arrivalOpened.current) return;
    arrivalOpened.current = true;
    void open().then((created) => {
      if (created) goBack();
    });
  }, [needsWindow, desktop, open, goBack]);

  useEffect(() => {
    const escape = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) goBack();
    };
    window.addEventListener('keydown', escape);
    return () => window.removeEventListener('keydown', escape);
  }, [goBack]);

  const reload = () => {
    appWindow.forget();
    reloadFrame();
  };

  let message: string | null = null;
  if (address === null) message = PORTAL_MESSAGES.invalid;
  else if (appWindow.failed) message = PORTAL_MESSAGES.windowFailed;
  else if (needsWindow) message = PORTAL_MESSAGES.refusesFraming;
  else if (appWindow.opened) message = null;
  else if (phase === 'failed') message = PORTAL_MESSAGES.failed;
  else if (slow) message = PORTAL_MESSAGES.slow;

  const reloadable = address !== null && !needsWindow;
  const windowButtonDisabled = address === null || appWindow.opening;

  return (
    <div className="web-portal">
      <div className="web-portal__toolbar" role="toolbar" aria-label="网页工具栏">
        <button type="button" className="web-portal__tool" aria-label="返回上一页" onClick={goBack}>
          <ArrowLeft size={16} aria-hidden />
          返回
        </button>
        <h1 className="web-portal__title" title={title}>
          {title}
        </h1>
        <div className="web-portal__tools">
          <button
            type="button"
            className="web-portal__tool"
            disabled={!reloadable}
            onClick={reload}
          >
            <RotateCw size={16} aria-hidden />
            重新加载
          </button>
          {desktop && (
            <button
              type="button"
              className="web-portal__tool"
              disabled={windowButtonDisabled}
              onClick={() => void appWindow.open()}
            >
              <AppWindow size={16} aria-hidden />
              在应用窗口打开
            </button>
          )}
          <button type="button" className="web-portal__tool" onClick={toggleFullscreen}>
            <Maximize size={16} aria-hidden />
            切换全屏
          </button>
        </div>
      </div>

      <div className="web-portal__stage">
        {framed && (
          <iframe
            key={attempt}
            ref={attachFrame}
            className="web-portal__frame"
            src={address.href}
            title={title}
            allow={FRAME_PERMISSIONS}
            allowFullScreen
            referrerPolicy="strict-origin-when-cross-origin"
            sandbox={FRAME_SANDBOX}
            onLoad={onLoad}
            onError={onError}
          />
        )}
        {framed && phase === 'loading' && (
          <div className="web-portal__loading" role="status">
            <LoaderCircle className="spin" size={22} aria-hidden />
            正在打开{title}
          </div>
        )}
        {message !== null && (
          <section className="web-portal__notice" role="alert" aria-labelledby="web-portal-notice">
            <TriangleAlert className="web-portal__notice-icon" size={22} aria-hidden />
            <h2 id="web-portal-notice" className="web-portal__notice-title">
              页面未能正常显示
            </h2>
            <p className="web-portal__notice-message">{message}</p>
            <div className="web-portal__notice-actions">
              {!needsWindow && (
                <button
                  type="button"
                  className="web-portal__notice-button"
                  disabled={address === null}
                  onClick={reload}
                >
                  重试
                </button>
              )}
              {desktop && (
                <button
                  type="button"
                  className="web-portal__notice-button web-portal__notice-button--primary"
                  disabled={windowButtonDisabled}
                  onClick={() => void appWindow.open()}
                >
                  {appWindow.opening ? '正在打开' : '应用窗口打开'}
                </button>
              )}
            </div>
          </section>
        )}
      </div>
    </div>
  );
}

/** An outside site of the five portal origins in a frame, or in an application window. */
export function WebPortalPage() {
  const [params] = useSearchParams();
  const raw = params.get('url');
  const address = useMemo(() => validatedPortalUrl(raw), [raw]);
  const title = portalTitle(address, params.get('title'));
  return <PortalView key={`${raw ?? ''}\n${title}`} address={address} title={title} />;
}
