import { describe, expect, it, vi } from 'vitest';

import type { PrivateContentAsset } from '../../services/privateContentAssets';
import { pictureType, ProtectedPictureWindow } from './protectedPictures';

const JPEG = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 0x10]);
const ascii = (text: string) => Uint8Array.from([...text].map((c) => c.charCodeAt(0)));

describe('picture types', () => {
  it.each([
    ['JPEG', JPEG, 'image/jpeg'],
    ['PNG', Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0]), 'image/png'],
    ['WebP', ascii('RIFF\0\0\0\0WEBPVP8 '), 'image/webp'],
    ['GIF', ascii('GIF89a'), 'image/gif'],
    ['AVIF', ascii('\0\0\0\x1cftypavif'), 'image/avif'],
    ['a PDF', ascii('%PDF-1.7'), null],
    ['SVG', ascii('<svg xmlns="http://www.w3.org/2000/svg">'), null],
    ['RIFF audio', ascii('RIFF\0\0\0\0WAVEfmt '), null],
    ['nothing', new Uint8Array(), null],
  ])('%s', (_, bytes, type) => {
    expect(pictureType(bytes)).toBe(type);
  });
});

interface Pending {
  readonly resolve: (asset: PrivateContentAsset) => void;
  readonly reject: (error: Error) => void;
}

/** A window over fake fetches that the test answers one by one. */
function fixture() {
  const answers = new Map<string, Pending>();
  let made = 0;
  const live = new Set<string>();
  const services = {
    fetchAsset: vi.fn((assetId: string) => {
      return new Promise<PrivateContentAsset>((resolve, reject) => {
        answers.set(assetId, { resolve, reject });
      });
    }),
    createUrl: () => {
      made += 1;
      const url = `blob:picture-${made}`;
      live.add(url);
      return url;
    },
    revokeUrl: (url: string) => {
      live.delete(url);
    },
    onChange: vi.fn(),
  };
  const window = new ProtectedPictureWindow(services);
  const answer = async (assetId: string, bytes: Uint8Array = JPEG) => {
    answers.get(assetId)!.resolve({ bytes, mediaType: '' });
    await vi.waitFor(() => expect(services.onChange).toHaveBeenCalled());
    services.onChange.mockClear();
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { window, services, answers, live, answer, settle };
}

describe('protected picture window', () => {
  it('fetches what the window holds and releases what leaves it', async () => {
    const { window, services, live, answer } = fixture();
    window.show(['a', 'b', 'c']);
    expect(services.fetchAsset.mock.calls.map(([id]) => id)).toEqual(['a', 'b', 'c']);
    await answer('a');
    await answer('b');
    await answer('c');
    expect(live.size).toBe(3);

    window.show(['b', 'c', 'd']);
    expect(window.url('a')).toBeNull();
    expect(live).toEqual(new Set([window.url('b'), window.url('c')]));
    expect(services.fetchAsset).toHaveBeenCalledTimes(4);
  });

  it('releases a late answer for a picture that already left', async () => {
    const { window, answers, live, settle } = fixture();
    window.show(['a']);
    window.show(['b']);
    answers.get('a')!.resolve({ bytes: JPEG, mediaType: 'image/jpeg' });
    await settle();
    expect(window.url('a')).toBeNull();
    expect(live.size).toBe(0);
  });

  it('releases everything on close, including answers still on their way', async () => {
    const { window, answers, live, answer, settle } = fixture();
    window.show(['a', 'b']);
    await answer('a');
    window.close();
    answers.get('b')!.resolve({ bytes: JPEG, mediaType: 'image/jpeg' });
    await settle();
    expect(live.size).toBe(0);
    window.show(['c']);
    expect(window.url('c')).toBeNull();
  });

  it.each([
    [
      'an asset that is not a picture',
      (w: ReturnType<typeof fixture>) => w.answer('a', ascii('%PDF-1.7')),
    ],
    [
      'a failed fetch',
      async (w: ReturnType<typeof fixture>) => {
        w.answers.get('a')!.reject(new Error('受保护资料暂时无法读取'));
        await vi.waitFor(() => expect(w.services.onChange).toHaveBeenCalled());
      },
    ],
  ])('marks %s as failed and tries again when shown again', async (_, fail) => {
    const state = fixture();
    state.window.show(['a']);
    await fail(state);
    expect(state.window.failed('a')).toBe(true);
    expect(state.live.size).toBe(0);
    state.window.show(['a']);
    expect(state.services.fetchAsset).toHaveBeenCalledTimes(2);
    await state.answer('a');
    expect(state.window.url('a')).toMatch(/^blob:/);
  });
});
