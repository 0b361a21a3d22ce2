import {
  ChevronLeft,
  ChevronRight,
  Download,
  ImageOff,
  Maximize2,
  Minimize2,
  RotateCw,
  X,
} from 'lucide-react';
import { forwardRef, useMemo, useRef, type ReactNode } from 'react';

import { useProgressiveImage } from '../../hooks/useProgressiveImage';
import type { CaseGalleryItem } from '../../services/remoteCatalog';
import { createStageWheelStepper } from '../media/showroomInput';
import { isSaveRunning, saveButtonLabel, saveNotice, type SaveState } from './showroomSave';

const twoDigits = (value: number) => String(value).padStart(2, '0');

export interface StageProps {
  readonly items: readonly CaseGalleryItem[];
  readonly activeItem: CaseGalleryItem | null;
  readonly activeIndex: number;
  /** Shown when an item has no title. */
  readonly categoryTitle: string;
  /** A breadcrumb segment as shown. */
  readonly segmentTitle: (segment: string) => string;
  readonly presenting: boolean;
  readonly presentationPending: boolean;
  readonly save: SaveState;
  readonly onStep: (offset: 1 | -1) => void;
  readonly onTogglePresentation: () => void;
  readonly onSave: (item: CaseGalleryItem) => void;
  readonly onDismissNotice: () => void;
}

function SaveNotice({ save, onDismiss }: { save: SaveState; onDismiss: () => void }) {
  const notice = saveNotice(save);
  if (notice === null) return null;
  return (
    <div
      className={`showroom-notice showroom-notice--${save.phase}`}
      role={notice.assertive ? 'alert' : 'status'}
      aria-live={notice.assertive ? 'assertive' : 'polite'}
    >
      <div className="showroom-notice__text">
        <strong>{notice.headline}</strong>
        <span>{notice.detail}</span>
      </div>
      {!isSaveRunning(save) && (
        <button type="button" aria-label="关闭图片保存提示" onClick={onDismiss}>
          <X size={15} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

function StageButton({
  label,
  title,
  onClick,
  disabled,
  children,
  className = '',
}: {
  label: string;
  title?: string;
  onClick: () => void;
  disabled?: boolean;
  children: ReactNode;
  className?: string;
}) {
  return (
    <button
      type="button"
      className={`showroom-stage__button ${className}`}
      aria-label={label}
      title={title}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

/**
 * The picture on stage, drawn twice (a blurred backdrop and the fitted picture), with its caption,
 * stepping, full screen and saving. It never blanks while the next picture loads.
 */
export const ShowroomStage = forwardRef<HTMLElement, StageProps>(function ShowroomStage(
  {
    items,
    activeItem,
    activeIndex,
    categoryTitle,
    segmentTitle,
    presenting,
    presentationPending,
    save,
    onStep,
    onTogglePresentation,
    onSave,
    onDismissNotice,
  },
  stage,
) {
  const picture = useProgressiveImage(activeItem?.displayUrl ?? null, {
    thumbnailSrc: activeItem?.thumbnailUrl ?? null,
    retainPrevious: true,
  });
  const positions = useMemo(
    () => new Map(items.map((item, index) => [item.displayUrl, index])),
    [items],
  );
  const stepper = useRef(createStageWheelStepper());

  // A previous picture of this list keeps its own caption; one of another branch is never shown.
  const previousIndex = picture.showingPrevious ? positions.get(picture.src ?? '') : undefined;
  const showingPrevious = previousIndex !== undefined;
  const shownIndex = previousIndex ?? activeIndex;
  const shownItem = items[shownIndex] ?? activeItem;
  let source = picture.src;
  if (picture.showingPrevious && !showingPrevious) source = activeItem?.thumbnailUrl ?? null;

  let imageState = 'ready';
  if (picture.error) imageState = 'error';
  else if (picture.loading) imageState = 'loading';
  const hint = showingPrevious ? '正在切换图片' : '正在加载高清图片';
  const stepping = items.length > 1;
  const saving = isSaveRunning(save);
  const breadcrumb = (shownItem?.breadcrumb ?? []).map(segmentTitle).join(' / ');

  return (
    <section
      ref={stage}
      className={presenting ? 'showroom-stage showroom-stage--presenting' : 'showroom-stage'}
      aria-label="展厅图片"
      onWheel={(event) => {
        const step = stepper.current(event.deltaX, event.deltaY, event.timeStamp);
        if (step !== 0 && stepping) onStep(step);
      }}
    >
      {activeItem === null || shownItem === undefined ? (
        <div className="showroom-stage__empty" role="status">
          <ImageOff size={34} strokeWidth={1.4} aria-hidden="true" />
          <p className="showroom-stage__empty-title">这个分类暂无展厅图片</p>
          <p className="showroom-stage__empty-text">请选择下一级分类继续浏览。</p>
        </div>
      ) : (
        <>
          {source !== null && (
            <>
              <img className="showroom-stage__backdrop" src={source} alt="" aria-hidden="true" />
              <span className="showroom-stage__shade" aria-hidden="true" />
              <img
                className="showroom-stage__picture"
                src={source}
                alt={shownItem.title}
                data-image-state={imageState}
              />
            </>
          )}
          <div className="showroom-stage__caption">
            <span className="showroom-stage__position">
              {twoDigits(shownIndex + 1)} / {twoDigits(items.length)}
            </span>
            <span className="showroom-stage__title">{shownItem.title || categoryTitle}</span>
            {breadcrumb && <span className="showroom-stage__path">{breadcrumb}</span>}
          </div>
          {picture.loading && (
            <span className="showroom-stage__hint" role="status">
              {hint}
            </span>
          )}
          {picture.error && (
            <div className="showroom-stage__failure" role="alert">
              <span>{showingPrevious ? '新图片暂未载入，仍显示上一张' : '高清图片暂未载入'}</span>
              <button type="button" aria-label="重新载入展厅图片" onClick={picture.retry}>
                <RotateCw size={14} aria-hidden="true" />
                重试图片
              </button>
            </div>
          )}
          <StageButton
            className="showroom-stage__step showroom-stage__step--previous"
            label="上一张"
            title="上一张"
            disabled={!stepping}
            onClick={() => onStep(-1)}
          >
            <ChevronLeft size={26} aria-hidden="true" />
          </StageButton>
          <StageButton
            className="showroom-stage__step showroom-stage__step--next"
            label="下一张"
            title="下一张"
            disabled={!stepping}
            onClick={() => onStep(1)}
          >
            <ChevronRight size={26} aria-hidden="true" />
          </StageButton>
        </>
      )}
      <div className="showroom-stage__actions">
        {activeItem !== null && (
          <button
            type="button"
            className="showroom-stage__save"
            title="将当前原始分辨率图片保存到电脑"
            aria-label={`保存原图：${activeItem.title}`}
            disabled={saving || showingPrevious}
            onClick={() => onSave(activeItem)}
          >
            <Download size={16} aria-hidden="true" />
            {saveButtonLabel(save, activeItem.id)}
          </button>
        )}
        <button
          type="button"
          className="showroom-stage__full-screen"
          title={presenting ? '退出全屏（F / Esc）' : '全屏浏览（F）'}
          disabled={presentationPending}
          onClick={onTogglePresentation}
        >
          {presenting ? (
            <Minimize2 size={16} aria-hidden="true" />
          ) : (
            <Maximize2 size={16} aria-hidden="true" />
          )}
          {presenting ? '退出全屏' : '全屏'}
        </button>
      </div>
      <SaveNotice save={save} onDismiss={onDismissNotice} />
    </section>
  );
});
