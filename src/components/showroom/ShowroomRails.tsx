import { memo, useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

import type { CaseGalleryItem } from '../../services/remoteCatalog';
import { ProgressiveImage } from '../ProgressiveImage';
import type { ShowroomTopCategory } from '../media/showroomCatalog';
import { dominantWheelDelta } from '../media/showroomInput';
import {
  centeredThumbnailScrollLeft,
  thumbnailWindow,
  visibleCategoryScrollLeft,
} from '../media/showroomLayout';

const twoDigits = (value: number) => String(value).padStart(2, '0');
export const pictureCount = (count: number) => `${count.toLocaleString('zh-CN')} 幅`;

const prefersReducedMotion = () =>
  typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

/** A vertical wheel over a horizontal rail scrolls it sideways. */
function useSidewaysWheel(rail: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const element = rail.current;
    if (element === null) return undefined;
    const onWheel = (event: WheelEvent) => {
      const delta = dominantWheelDelta(event.deltaX, event.deltaY, 1);
      if (delta === 0 || Math.abs(event.deltaY) < Math.abs(event.deltaX)) return;
      event.preventDefault();
      element.scrollLeft += delta;
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, [rail]);
}

/** One thumbnail; only the two whose active state changes render again on a step. */
const Thumbnail = memo(function Thumbnail({
  item,
  index,
  active,
  onChoose,
}: {
  item: CaseGalleryItem;
  index: number;
  active: boolean;
  onChoose: (item: CaseGalleryItem) => void;
}) {
  return (
    <li>
      <button
        type="button"
        className="showroom-thumbnails__item"
        aria-current={active ? 'true' : undefined}
        aria-label={`查看第 ${index + 1} 张：${item.title}`}
        onClick={() => onChoose(item)}
      >
        <ProgressiveImage src={item.thumbnailUrl} alt="" loading="lazy" />
        <span className="showroom-thumbnails__number">{twoDigits(index + 1)}</span>
      </button>
    </li>
  );
});

/** At most 96 lazy thumbnails around the active one, centred when the active one changes. */
export function ThumbnailRail({
  items,
  activeIndex,
  onChoose,
}: {
  items: readonly CaseGalleryItem[];
  activeIndex: number;
  onChoose: (item: CaseGalleryItem) => void;
}) {
  const rail = useRef<HTMLOListElement>(null);
  const shown = thumbnailWindow(items.length, activeIndex);
  useSidewaysWheel(rail);

  useLayoutEffect(() => {
    const element = rail.current;
    const active = element?.querySelector<HTMLElement>('[aria-current="true"]');
    if (!element || !active) return;
    const target = centeredThumbnailScrollLeft(
      element.clientWidth,
      element.scrollWidth,
      active.offsetLeft,
      active.offsetWidth,
    );
    if (Math.abs(target - element.scrollLeft) < 1) return;
    element.scrollTo({ left: target, behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
  }, [activeIndex, shown.start]);

  return (
    <ol className="showroom-thumbnails" ref={rail} aria-label="展厅图片">
      {shown.before > 0 && <li className="showroom-thumbnails__more">+{shown.before}</li>}
      {items.slice(shown.start, shown.end).map((item, offset) => (
        <Thumbnail
          key={item.id}
          item={item}
          index={shown.start + offset}
          active={shown.start + offset === activeIndex}
          onChoose={onChoose}
        />
      ))}
      {shown.after > 0 && <li className="showroom-thumbnails__more">+{shown.after}</li>}
    </ol>
  );
}

/** The top-level systems; the pressed one is kept in view. */
export function TopCategoryRail({
  tops,
  activeId,
  onChoose,
}: {
  tops: readonly ShowroomTopCategory[];
  activeId: string | null;
  onChoose: (id: string) => void;
}) {
  const rail = useRef<HTMLDivElement>(null);
  const userChose = useRef(false);
  useSidewaysWheel(rail);

  useLayoutEffect(() => {
    const element = rail.current;
    if (element === null) return undefined;
    const bringIntoView = (smooth: boolean) => {
      const pressed = element.querySelector<HTMLElement>('[aria-pressed="true"]');
      if (pressed === null) return;
      const railBox = element.getBoundingClientRect();
      const left =
        pressed.getBoundingClientRect().left -
        railBox.left -
        element.clientLeft +
        element.scrollLeft;
      const target = visibleCategoryScrollLeft(
        element.clientWidth,
        element.scrollWidth,
        element.scrollLeft,
        left,
        pressed.offsetWidth,
        6,
      );
      if (Math.abs(target - element.scrollLeft) <= 0.5) return;
      element.scrollTo({ left: target, behavior: smooth ? 'smooth' : 'auto' });
    };
    bringIntoView(userChose.current && !prefersReducedMotion());
    userChose.current = false;

    const instantly = () => bringIntoView(false);
    const sizes = new ResizeObserver(instantly);
    sizes.observe(element);
    const pressed = element.querySelector('[aria-pressed="true"]');
    if (pressed !== null) sizes.observe(pressed);
    addEventListener('resize', instantly);
    return () => {
      sizes.disconnect();
      removeEventListener('resize', instantly);
    };
  }, [activeId, tops]);

  return (
    <div className="showroom-tops" ref={rail} role="toolbar" aria-label="展厅体系">
      {tops.map(({ category, displayTitle }) => (
        <button
          key={category.id}
          type="button"
          className="showroom-tops__item"
          aria-pressed={category.id === activeId}
          onClick={() => {
            userChose.current = category.id !== activeId;
            onChoose(category.id);
          }}
        >
          <span className="showroom-tops__title">{displayTitle}</span>
          <span className="showroom-tops__count">{pictureCount(category.totalCount)}</span>
        </button>
      ))}
    </div>
  );
}
