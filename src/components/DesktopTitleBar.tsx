import { useEffect, useRef, useState, type MouseEvent } from 'react';

import { desktopPlatform } from '../services/desktopPlatform';
import type { PhysicalRect } from '../services/desktopWindow';

export type DesktopTitleBarScope = 'login' | 'shell' | 'browser';

type DesktopWindow = typeof import('../services/desktopWindow');

export const MAXIMIZE_HOVER_EVENT = 'velmo://windows-titlebar/maximize-hover';
export const MAXIMIZED_CHANGE_EVENT = 'velmo://windows-titlebar/maximized-change';

/** The drag strips under the macOS overlay title bar; the traffic lights are the system's. */
function MacosDragRegions({ scope }: { scope: DesktopTitleBarScope }) {
  const modifiers = scope === 'shell' ? ['shell', 'shell-edge'] : [scope];
  return modifiers.map((modifier) => (
    <div
      key={modifier}
      className={`macos-titlebar-drag-region macos-titlebar-drag-region--${modifier}`}
      data-drag-region=""
      aria-hidden="true"
    />
  ));
}

const ignore = () => undefined;

/** A physical-pixel rectangle of `box`, grown outward to whole pixels; null when empty. */
export function physicalRect(box: DOMRect, ratio: number): PhysicalRect | null {
  const left = Math.floor(box.left * ratio);
  const top = Math.floor(box.top * ratio);
  const right = Math.ceil(box.right * ratio);
  const bottom = Math.ceil(box.bottom * ratio);
  if (right <= left || bottom <= top) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

function documentIsFullscreen(): boolean {
  return document.fullscreenElement !== null && document.fullscreenElement !== undefined;
}

/** The caption bar the interface draws on Windows: drag region and three window buttons. */
function WindowsCaptionBar({ scope }: { scope: DesktopTitleBarScope }) {
  const [maximized, setMaximized] = useState(false);
  const [focused, setFocused] = useState(true);
  const [nativeHover, setNativeHover] = useState(false);
  const [nativeFullscreen, setNativeFullscreen] = useState(false);
  const [documentFullscreen, setDocumentFullscreen] = useState(documentIsFullscreen);
  const maximizeButton = useRef<HTMLButtonElement>(null);
  const api = useRef<DesktopWindow | null>(null);
  const updateSnapRect = useRef<() => void>(ignore);
  const fullscreen = nativeFullscreen || documentFullscreen;
  const fullscreenRef = useRef(fullscreen);

  useEffect(() => {
    fullscreenRef.current = fullscreen;
    const root = document.documentElement;
    if (fullscreen) root.setAttribute('data-desktop-fullscreen', 'true');
    else root.removeAttribute('data-desktop-fullscreen');
    updateSnapRect.current();
  }, [fullscreen]);

  useEffect(() => {
    let disposed = false;
    let frame = 0;
    const stops: (() => void)[] = [];

    const clear = () => {
      api.current?.clearSnapRect().catch(ignore);
    };
    updateSnapRect.current = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const loaded = api.current;
        const button = maximizeButton.current;
        if (disposed || loaded === null || fullscreenRef.current || button === null) {
          clear();
          return;
        }
        const rect = physicalRect(button.getBoundingClientRect(), devicePixelRatio);
        if (rect !== null) loaded.setSnapRect(rect).catch(ignore);
      });
    };
    const refreshFullscreen = () => setDocumentFullscreen(documentIsFullscreen());
    document.addEventListener('fullscreenchange', refreshFullscreen);
    const onResize = () => updateSnapRect.current();
    addEventListener('resize', onResize);
    const sizes = new ResizeObserver(onResize);
    if (maximizeButton.current) sizes.observe(maximizeButton.current);
    stops.push(
      () => document.removeEventListener('fullscreenchange', refreshFullscreen),
      () => removeEventListener('resize', onResize),
      () => sizes.disconnect(),
    );

    const readState = async (loaded: DesktopWindow) => {
      const [isMaximized, isFocused, isFullscreen] = await Promise.all([
        loaded.isWindowMaximized().catch(() => false),
        loaded.isWindowFocused().catch(() => true),
        loaded.isWindowFullscreen().catch(() => false),
      ]);
      if (disposed) return;
      setMaximized(isMaximized);
      setFocused(isFocused);
      setNativeFullscreen(isFullscreen);
    };

    const subscribe = async () => {
      const loaded = await import('../services/desktopWindow');
      if (disposed) return;
      api.current = loaded;
      await readState(loaded);
      const subscriptions = await Promise.all([
        loaded.onWindowResized(() => void readState(loaded)).catch(() => ignore),
        loaded
          .onHostEvent<boolean>(MAXIMIZE_HOVER_EVENT, (hover) => setNativeHover(hover === true))
          .catch(() => ignore),
        loaded
          .onHostEvent<boolean>(MAXIMIZED_CHANGE_EVENT, (value) => {
            setMaximized(value === true);
            setNativeHover(false);
            updateSnapRect.current();
          })
          .catch(() => ignore),
      ]);
      subscriptions.push(
        loaded.onScaleChanged(() => updateSnapRect.current()),
        loaded.onWindowFocusChanged(setFocused),
      );
      if (disposed) {
        for (const stop of subscriptions) stop();
        return;
      }
      stops.push(...subscriptions);
      updateSnapRect.current();
    };
    subscribe().catch(ignore);

    return () => {
      disposed = true;
      cancelAnimationFrame(frame);
      for (const stop of stops) stop();
      clear();
      api.current = null;
      updateSnapRect.current = ignore;
      document.documentElement.removeAttribute('data-desktop-fullscreen');
    };
  }, []);

  const run = (action: (loaded: DesktopWindow) => Promise<unknown>) => {
    const loaded = api.current;
    if (loaded !== null) action(loaded).catch(ignore);
  };
  const toggleMaximize = () =>
    run(async (loaded) => {
      await loaded.toggleMaximizeWindow();
      setMaximized(await loaded.isWindowMaximized());
    });
  const openSystemMenu = (event: MouseEvent) => {
    event.preventDefault();
    const loaded = api.current;
    const ratio = devicePixelRatio;
    loaded
      ?.showSystemMenu({
        x: Math.round(event.clientX * ratio),
        y: Math.round(event.clientY * ratio),
      })
      .catch(ignore);
  };

  const barClass = ['windows-titlebar', `windows-titlebar--${scope}`, focused ? '' : 'is-inactive']
    .filter(Boolean)
    .join(' ');
  const maximizeClass = [
    'windows-titlebar__button windows-titlebar__button--maximize',
    maximized ? 'is-restoring' : '',
    nativeHover ? 'is-native-hovered' : '',
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <div className={barClass} role="group" aria-label="窗口控制栏" hidden={fullscreen}>
      <div
        className="windows-titlebar__drag-region"
        data-drag-region=""
        onContextMenu={openSystemMenu}
      />
      <div className="windows-titlebar__controls">
        <button
          type="button"
          className="windows-titlebar__button windows-titlebar__button--minimize"
          aria-label="最小化窗口"
          title="最小化"
          onClick={() => run((loaded) => loaded.minimizeWindow())}
        />
        <button
          ref={maximizeButton}
          type="button"
          className={maximizeClass}
          aria-label={maximized ? '还原窗口' : '最大化窗口'}
          title={maximized ? '还原' : '最大化'}
          onClick={toggleMaximize}
        />
        <button
          type="button"
          className="windows-titlebar__button windows-titlebar__button--close"
          aria-label="关闭窗口"
          title="关闭"
          onClick={() => run((loaded) => loaded.closeWindow())}
        />
      </div>
    </div>
  );
}

/** The window's title bar as the platform needs it; nothing where the system frame serves. */
export function DesktopTitleBar({ scope }: { scope: DesktopTitleBarScope }) {
  const platform = desktopPlatform();
  if (platform === 'macos') return <MacosDragRegions scope={scope} />;
  if (platform === 'windows') return <WindowsCaptionBar scope={scope} />;
  return null;
}
