// @vitest-environment jsdom
import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { useVideoSource } from './useVideoPlayback';

const { createObjectURL, revokeObjectURL } = URL;
afterEach(() => {
  vi.unstubAllGlobals();
  Object.assign(URL, { createObjectURL, revokeObjectURL });
});

describe('useVideoSource', () => {
  it('plays a CDN film from its own address without reading it', () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    const address = 'https://cdn.velmo.test/velmo/videos/brand/a/master.mp4';
    expect(renderHook(() => useVideoSource(address)).result.current).toBe(address);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('plays a clip of the asset table from a blob: copy, released when it goes', async () => {
    const body = new Blob(['clip'], { type: 'video/mp4' });
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(body)),
    );
    const revoke = vi.fn();
    Object.assign(URL, { createObjectURL: () => 'blob:velmo/1', revokeObjectURL: revoke });
    const { result, unmount } = renderHook(() => useVideoSource('/assets/video/clip.mp4'));
    expect(result.current).toBeNull();
    await waitFor(() => expect(result.current).toBe('blob:velmo/1'));
    unmount();
    expect(revoke).toHaveBeenCalledWith('blob:velmo/1');
  });

  it('falls back to the address itself when the clip cannot be read, so its error shows', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('', { status: 404 })),
    );
    const { result } = renderHook(() => useVideoSource('/assets/video/missing.mp4'));
    await waitFor(() => expect(result.current).toBe('/assets/video/missing.mp4'));
  });
});
