// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

import { ProgressiveImage } from './ProgressiveImage';

afterEach(cleanup);

it('reports loading, then ready or error, and starts over for a new source', () => {
  const states: string[] = [];
  const view = render(
    <ProgressiveImage src="a.webp" onLoadingStateChange={(s) => states.push(s)} />,
  );
  const image = view.container.querySelector('img')!;
  expect(image.dataset.imageState).toBe('loading');
  expect(image.getAttribute('decoding')).toBe('async');
  fireEvent.load(image);
  expect(image.dataset.imageState).toBe('ready');
  view.rerender(<ProgressiveImage src="b.webp" onLoadingStateChange={(s) => states.push(s)} />);
  expect(image.dataset.imageState).toBe('loading');
  fireEvent.error(image);
  expect(image.dataset.imageState).toBe('error');
  expect(states).toEqual(['loading', 'ready', 'loading', 'error']);
});

it('is ready at once when the picture completed before its handler was attached', () => {
  vi.spyOn(HTMLImageElement.prototype, 'complete', 'get').mockReturnValue(true);
  vi.spyOn(HTMLImageElement.prototype, 'naturalWidth', 'get').mockReturnValue(320);
  const view = render(<ProgressiveImage src="cached.webp" />);
  expect(view.container.querySelector('img')!.dataset.imageState).toBe('ready');
});
