// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeIntersectionObserver } from '../../services/testing/fakeIntersectionObserver';
import { caseVideo } from './caseVideoFixtures';
import { CaseVideoGrid } from './CaseVideoGrid';

const BATCH_HEIGHT = 1234;
const RANGE = '600px 0px 600px 0px';
const videos = Array.from({ length: 150 }, (_, index) =>
  caseVideo(`v${index}`, index === 3 ? { aspectRatio: 16 / 9 } : {}),
);

/** Six columns of a 1,200 px grid, 16 px and 22 px gaps: what the style sheet gives on screen. */
function layoutStubs() {
  const computed = window.getComputedStyle.bind(window);
  vi.spyOn(window, 'getComputedStyle').mockImplementation((element) => {
    if (!element.classList.contains('case-grid__batch')) return computed(element);
    return {
      gridTemplateColumns: '184px 184px 184px 184px 184px 184px',
      columnGap: '16px',
      rowGap: '22px',
      paddingLeft: '0px',
      paddingRight: '0px',
    } as CSSStyleDeclaration;
  });
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1200);
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
    this: HTMLElement,
  ) {
    const height = this.classList.contains('case-grid__batch')
      ? BATCH_HEIGHT
      : this.classList.contains('case-card__caption')
        ? 40
        : 0;
    return { height, width: 1200, top: 0, left: 0, right: 0, bottom: height } as DOMRect;
  });
}

const batchElement = (index: number) =>
  document.querySelector<HTMLElement>(`[data-batch="${index}"]`)!;

function renderGrid(props: Partial<Parameters<typeof CaseVideoGrid>[0]> = {}) {
  const container = createRef<HTMLDivElement>();
  const onSelect = vi.fn();
  function Harness(extra: Partial<Parameters<typeof CaseVideoGrid>[0]>) {
    return (
      <div ref={container}>
        <CaseVideoGrid
          videos={videos}
          categoryTitles={new Map([['kitchen', '厨房']])}
          scrollContainer={container}
          onSelect={onSelect}
          {...extra}
        />
      </div>
    );
  }
  const view = render(<Harness {...props} />);
  return {
    ...view,
    onSelect,
    rerenderWith: (extra: typeof props) => view.rerender(<Harness {...extra} />),
  };
}

/** The engine reports the batches whose index `inReach` selects as within 600 px. */
function reach(inReach: (index: number) => boolean) {
  const [observer] = FakeIntersectionObserver.live(RANGE);
  act(() => observer.report((element) => inReach(Number((element as HTMLElement).dataset.batch))));
}

beforeEach(() => {
  FakeIntersectionObserver.reset();
  vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
  layoutStubs();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('CaseVideoGrid', () => {
  it('watches batches of 60 with the scroll container as root and 600 px of margin', () => {
    const { container } = renderGrid();
    const [observer] = FakeIntersectionObserver.live(RANGE);
    expect(observer.options.root).toBe(container.firstElementChild);
    expect(observer.observed.size).toBe(3);
  });

  it('keeps only batches in reach rendered; the others become blocks with a hidden button', () => {
    renderGrid();
    reach((index) => index === 0);
    expect(document.querySelectorAll('.case-card')).toHaveLength(60);
    expect(screen.getByRole('button', { name: '显示第 61–120 条案例' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '显示第 121–150 条案例' })).toBeTruthy();
    expect(batchElement(0).dataset.rendered).toBe('true');
  });

  it('gives a batch that left the range its measured height, so scrolling does not jump', () => {
    renderGrid();
    reach((index) => index <= 1);
    expect(batchElement(1).dataset.rendered).toBe('true');
    reach((index) => index === 0);
    expect(batchElement(1).style.height).toBe(`${BATCH_HEIGHT}px`);
    // Never measured: rows of 6 columns, card height from the layout, row gaps between.
    const column = (1200 - 5 * 16) / 6;
    const card = (column * 14) / 9 + 40;
    expect(parseFloat(batchElement(2).style.height)).toBeCloseTo(5 * card + 4 * 22, 3);
  });

  it('renders a hidden batch when its button takes focus and focuses its first card', () => {
    renderGrid();
    reach((index) => index === 0);
    const button = screen.getByRole('button', { name: '显示第 61–120 条案例' });
    act(() => button.focus());
    expect(document.activeElement?.getAttribute('data-index')).toBe('60');
    expect(batchElement(1).dataset.rendered).toBe('true');
  });

  it('focuses the last card of a batch reached backwards with Shift+Tab', () => {
    renderGrid();
    reach((index) => index === 0);
    fireEvent.keyDown(document, { key: 'Tab', shiftKey: true });
    act(() => screen.getByRole('button', { name: '显示第 121–150 条案例' }).focus());
    expect(document.activeElement?.getAttribute('data-index')).toBe('149');
  });

  it('keeps the batch that holds focus rendered when it leaves the range', () => {
    renderGrid();
    reach((index) => index <= 1);
    act(() => document.querySelector<HTMLElement>('[data-index="70"]')!.focus());
    reach((index) => index === 0);
    expect(batchElement(1).dataset.rendered).toBe('true');
    expect(document.activeElement?.getAttribute('data-index')).toBe('70');
  });

  it('renders and focuses the card the page asks for, then reports it', () => {
    const onFocusApplied = vi.fn();
    const { rerenderWith } = renderGrid();
    reach((index) => index === 0);
    rerenderWith({ focusIndex: 125, onFocusApplied });
    expect(document.activeElement?.getAttribute('data-index')).toBe('125');
    expect(onFocusApplied).toHaveBeenCalledTimes(1);
  });

  it('renders every batch without intersection observers', () => {
    vi.stubGlobal('IntersectionObserver', undefined);
    renderGrid();
    expect(document.querySelectorAll('.case-card')).toHaveLength(150);
  });

  it('reports the index and the card that was activated', () => {
    const { onSelect } = renderGrid();
    reach(() => true);
    const card = document.querySelector<HTMLElement>('[data-index="3"]')!;
    fireEvent.click(card);
    expect(onSelect).toHaveBeenCalledWith(3, card);
    expect(card.className).toContain('case-card--landscape');
    expect(card.textContent).toContain('厨房');
  });
});
