// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeImage } from '../services/testing/fakeImage';
import { useProgressiveImage, type ProgressiveImageOptions } from './useProgressiveImage';

async function load(src: string) {
  await act(async () => FakeImage.of(src).at(-1)!.onload?.());
}

function fail(src: string) {
  act(() => FakeImage.of(src).at(-1)!.onerror?.());
}

beforeEach(() => {
  FakeImage.reset();
  vi.stubGlobal('Image', FakeImage);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function mount(first: string | null, options: ProgressiveImageOptions = {}) {
  return renderHook(
    ({ src, thumb }) => useProgressiveImage(src, { ...options, thumbnailSrc: thumb }),
    {
      initialProps: { src: first, thumb: first === null ? null : `${first}.thumb` },
    },
  );
}

describe('useProgressiveImage', () => {
  it('shows the thumbnail at once and the full picture once decoded', async () => {
    const view = mount('a');
    expect(view.result.current).toMatchObject({ src: 'a.thumb', loading: true, error: false });
    expect(FakeImage.of('a').at(-1)!.decoding).toBe('async');
    await load('a');
    expect(view.result.current).toMatchObject({ src: 'a', loading: false, requestedSrc: 'a' });
  });

  it('shows a loaded picture even when the web view refuses to decode it', async () => {
    FakeImage.decodeRejects = true;
    const view = mount('a');
    await load('a');
    expect(view.result.current.src).toBe('a');
  });

  it('keeps what it showed on a failure and loads again on retry', async () => {
    const view = mount('a');
    fail('a');
    expect(view.result.current).toMatchObject({ src: 'a.thumb', loading: false, error: true });
    act(() => view.result.current.retry());
    expect(view.result.current).toMatchObject({ src: 'a.thumb', loading: true, error: false });
    await load('a');
    expect(view.result.current).toMatchObject({ src: 'a', error: false });
  });

  it('ignores the late result of an address no longer requested', async () => {
    const view = mount('a');
    view.rerender({ src: 'b', thumb: 'b.thumb' });
    await load('a');
    expect(view.result.current).toMatchObject({ src: 'b.thumb', loading: true });
    fail('a');
    expect(view.result.current.error).toBe(false);
  });

  it('retains the previous picture within a gallery and says so', async () => {
    const view = mount('a', { retainPrevious: true });
    await load('a');
    view.rerender({ src: 'b', thumb: 'b.thumb' });
    expect(view.result.current).toMatchObject({ src: 'a', showingPrevious: true, loading: true });
    await load('b');
    expect(view.result.current).toMatchObject({ src: 'b', showingPrevious: false });
  });

  it('forgets the remembered picture when nothing is requested', async () => {
    const view = mount('a', { retainPrevious: true });
    await load('a');
    view.rerender({ src: null, thumb: null });
    expect(view.result.current).toMatchObject({ src: null, loading: false });
    view.rerender({ src: 'b', thumb: 'b.thumb' });
    expect(view.result.current).toMatchObject({ src: 'b.thumb', showingPrevious: false });
  });

  it('shows a picture that is already complete without waiting', () => {
    class CachedImage extends FakeImage {
      override complete = true;
      override naturalWidth = 640;
    }
    vi.stubGlobal('Image', CachedImage);
    const view = mount('a');
    expect(view.result.current).toMatchObject({ src: 'a', loading: false });
  });
});
