import { useLayoutEffect, useRef, useState } from 'react';

import type { ReaderMode } from './pageLayout';
import type { PictureState } from './usePagePictures';
import {
  STRIP_ITEM_WIDTH,
  STRIP_STEP,
  stripRange,
  stripScrollFor,
  twoDigitNumber,
} from './thumbnailStrip';

export interface ThumbnailStripProps {
  readonly count: number;
  readonly current: number;
  readonly mode: ReaderMode;
  readonly thumbnail: (unit: number) => PictureState;
  readonly onChoose: (unit: number) => void;
}

/** One thumbnail per display unit, drawn only around the visible stretch, loaded lazily. */
export function ThumbnailStrip({ count, current, mode, thumbnail, onChoose }: ThumbnailStripProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ left: 0, width: 0 });

  // The current unit stays in sight as pages turn.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (element === null) return;
    const width = element.clientWidth;
    element.scrollLeft = stripScrollFor(current, width, count);
    setView({ left: element.scrollLeft, width });
  }, [current, count]);

  const { first, end } = stripRange(view.left, view.width, count);
  const units = Array.from({ length: end - first }, (_, offset) => first + offset);
  const noun = mode === 'single' ? '页' : '组';
  return (
    <div className="reader-strip">
      <p className="reader-strip__position" aria-hidden>
        <strong>{twoDigitNumber(current + 1)}</strong>
        <span>/ {twoDigitNumber(count)}</span>
      </p>
      <div
        className="reader-strip__scroller"
        ref={scroller}
        onScroll={(event) =>
          setView({ left: event.currentTarget.scrollLeft, width: event.currentTarget.clientWidth })
        }
      >
        <ol className="reader-strip__track" style={{ width: count * STRIP_STEP }}>
          {units.map((unit) => {
            const picture = thumbnail(unit);
            return (
              <li
                key={unit}
                style={{ left: unit * STRIP_STEP, width: STRIP_ITEM_WIDTH }}
                className="reader-strip__item"
              >
                <button
                  type="button"
                  aria-label={`跳转到第 ${unit + 1} ${noun}`}
                  aria-current={unit === current ? 'page' : undefined}
                  onClick={() => onChoose(unit)}
                >
                  {picture.state === 'ready' ? (
                    <img src={picture.url} alt="" loading="lazy" decoding="async" />
                  ) : (
                    <span className="reader-strip__blank" />
                  )}
                  <span className="reader-strip__number">{twoDigitNumber(unit + 1)}</span>
                </button>
              </li>
            );
          })}
        </ol>
      </div>
    </div>
  );
}
