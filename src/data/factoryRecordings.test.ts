import { describe, expect, it } from 'vitest';

import {
  BUILT_IN_FACTORY_RECORDINGS,
  decodeFactoryRecordings,
  recordingOrientation,
  withVodCacheVersion,
} from './factoryRecordings';

const POSTER = 'https://cdn.velmo.test/velmo/videos/factory/edge-banding-03/poster.jpg';
const MP4 = 'https://cdn.velmo.test/velmo/app-content/media/public/factory/edge-banding-03.mp4';
const recording = (patch: Record<string, unknown> = {}) => ({
  id: 'factory-edge-banding-03',
  title: ' 封边工艺特写 ',
  subtitle: '激光封边与传统热熔封边的对比',
  duration: '00:12:08',
  aspectRatio: '16:9',
  mediaUrl: MP4,
  posterUrl: POSTER,
  ...patch,
});

describe('decodeFactoryRecordings', () => {
  it('keeps recordings on the public media path and the built-in playlists', () => {
    const decoded = decodeFactoryRecordings({
      recordings: [
        recording(),
        recording({ id: 'tour', mediaUrl: BUILT_IN_FACTORY_RECORDINGS[1].mediaUrl }),
      ],
    });
    expect(decoded[0]).toMatchObject({ title: '封边工艺特写', aspectRatio: '16:9', mediaUrl: MP4 });
    expect(decoded[1].mediaUrl).toMatch(/^https:\/\/vod\.velmo\.test\/.*\.m3u8$/);
  });

  it.each([
    [1, '1'],
    [0.5625, '0.5625'],
    [undefined, '9:16'],
    ['  ', '9:16'],
  ])('turns the aspect ratio %j into the text %j', (aspectRatio, expected) => {
    expect(
      decodeFactoryRecordings({ recordings: [recording({ aspectRatio })] })[0].aspectRatio,
    ).toBe(expected);
  });

  it.each([
    [
      'an MP4 outside the public media path',
      { mediaUrl: 'https://cdn.velmo.test/velmo/app-content/media/private/a.mp4' },
    ],
    [
      'a playlist that is not built in',
      { mediaUrl: 'https://vod.velmo.test/velmo/factory/other/index.m3u8' },
    ],
    ['a media address with a query', { mediaUrl: `${MP4}?token=1` }],
    [
      'a media address with a port',
      { mediaUrl: MP4.replace('cdn.velmo.test', 'cdn.velmo.test:8443') },
    ],
    ['a media address on plain http', { mediaUrl: MP4.replace('https:', 'http:') }],
    ['a media file that is not MP4', { mediaUrl: MP4.replace('.mp4', '.webm') }],
    ['a poster on another host', { posterUrl: 'https://www.velmo.test/poster.jpg' }],
    ['a poster with credentials', { posterUrl: POSTER.replace('https://', 'https://user@') }],
    ['a poster with a fragment', { posterUrl: `${POSTER}#x` }],
    ['an empty id', { id: ' ' }],
  ])('refuses the whole payload for %s', (_name, patch) => {
    expect(() => decodeFactoryRecordings({ recordings: [recording(), recording(patch)] })).toThrow(
      /工厂实录目录字段/,
    );
  });

  it('refuses more than 1,000 recordings and a payload without the list', () => {
    expect(() =>
      decodeFactoryRecordings({ recordings: Array.from({ length: 1_001 }, () => recording()) }),
    ).toThrow();
    expect(() => decodeFactoryRecordings([recording()])).toThrow();
  });
});

describe('recording helpers', () => {
  it.each([
    ['16:9', '横屏'],
    ['1', '方形'],
    ['1:1', '方形'],
    ['9:16', '竖屏'],
    ['unknown', '竖屏'],
  ])('calls %s %s', (ratio, orientation) => {
    expect(recordingOrientation(ratio)).toBe(orientation);
  });

  it.each([
    [
      'https://vod.velmo.test/velmo/factory/a/index.m3u8',
      'https://vod.velmo.test/velmo/factory/a/index.m3u8?pv=20260904-cors',
    ],
    [
      'https://vod.velmo.test/hls/seg.ts?n=3',
      'https://vod.velmo.test/hls/seg.ts?n=3&pv=20260904-cors',
    ],
    ['https://cdn.velmo.test/a.m3u8', 'https://cdn.velmo.test/a.m3u8'],
    ['http://vod.velmo.test/a.m3u8', 'http://vod.velmo.test/a.m3u8'],
  ])('versions %s for the video-on-demand cache only', (url, expected) => {
    expect(withVodCacheVersion(url)).toBe(expected);
  });
});
