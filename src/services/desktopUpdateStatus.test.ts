import { describe, expect, it } from 'vitest';

import type { DesktopUpdateDownloadEvent } from './desktopUpdater';
import {
  DESKTOP_UPDATE_NO_UPDATE_INTERVAL_MS,
  EMPTY_TALLY,
  noUpdateRecordedRecently,
  releaseNotes,
  tallyDownload,
  updateActionLabel,
  updateStatus,
  versionTag,
} from './desktopUpdateStatus';

describe('noUpdateRecordedRecently', () => {
  const tenOClock = Date.parse('2025-03-04T10:00:00+08:00');
  const day = DESKTOP_UPDATE_NO_UPDATE_INTERVAL_MS;

  it.each([
    ['no record', null, tenOClock, false],
    ['a record a minute old', String(tenOClock), tenOClock + 60_000, true],
    ['09:59:59.999 the next day', String(tenOClock), tenOClock + day - 1, true],
    ['10:00 the next day', String(tenOClock), tenOClock + day, false],
    ['a record ahead of the clock', String(tenOClock + 60_000), tenOClock, false],
    ['an empty text', '', tenOClock, false],
    ['zero', '0', tenOClock, false],
    ['a negative time', '-5', tenOClock, false],
    ['words', 'yesterday', tenOClock, false],
    ['infinity', 'Infinity', tenOClock, false],
  ])('%s', (_case, stored, now, recent) => {
    expect(noUpdateRecordedRecently(stored, now)).toBe(recent);
  });
});

describe('releaseNotes', () => {
  it.each([
    ['nothing', undefined, undefined],
    ['blank text', ' \n\t ', undefined],
    [
      'text with line breaks',
      '\n  1. 新增 AI 设计入口\n2. 修复缓存统计  \n',
      '1. 新增 AI 设计入口\n2. 修复缓存统计',
    ],
  ])('keeps %s as shown', (_case, text, shown) => {
    expect(releaseNotes(text)).toBe(shown);
  });

  it('keeps the first 4000 characters without splitting one', () => {
    const long = `${'新'.repeat(3999)}𝄞${'尾'.repeat(10)}`;
    const shown = releaseNotes(long) ?? '';
    expect(Array.from(shown)).toHaveLength(4000);
    expect(shown.endsWith('𝄞')).toBe(true);
    expect(releaseNotes('𝄞'.repeat(4001))).toBe('𝄞'.repeat(4000));
  });
});

describe('tallyDownload', () => {
  const run = (reports: DesktopUpdateDownloadEvent[]) => {
    const seen: (number | undefined)[] = [];
    let tally = EMPTY_TALLY;
    for (const report of reports) {
      tally = tallyDownload(tally, report);
      seen.push(tally.progress);
    }
    return seen;
  };

  it('counts toward a known length, never past 100', () => {
    expect(
      run([
        { event: 'Started', contentLength: 400 },
        { event: 'Progress', chunkLength: 100 },
        { event: 'Progress', chunkLength: 150 },
        { event: 'Progress', chunkLength: 300 },
        { event: 'Finished' },
      ]),
    ).toEqual([0, 25, 62.5, 100, 100]);
  });

  it.each([
    ['no Content-Length', null],
    ['a zero length', 0],
  ])('stays unknown with %s until the end', (_case, contentLength) => {
    expect(
      run([
        { event: 'Started', contentLength },
        { event: 'Progress', chunkLength: 4096 },
        { event: 'Finished' },
      ]),
    ).toEqual([undefined, undefined, 100]);
  });

  it('starts counting afresh when the download starts again', () => {
    expect(
      run([
        { event: 'Started', contentLength: 100 },
        { event: 'Progress', chunkLength: 80 },
        { event: 'Started', contentLength: 200 },
        { event: 'Progress', chunkLength: 50 },
      ]),
    ).toEqual([0, 80, 0, 25]);
  });
});

describe('status line and labels', () => {
  it.each([
    ['available', { availableVersion: ' 2.12.0 ' }, '发现新版本 2.12.0', 'success'],
    ['downloading', {}, '正在下载更新', 'neutral'],
    ['downloading', { progress: 41.5 }, '正在下载更新 42%', 'neutral'],
    [
      'error',
      { errorMessage: '更新未完成，请检查网络后重试' },
      '更新未完成，请检查网络后重试',
      'error',
    ],
    ['error', {}, '暂时无法连接更新服务', 'error'],
    ['restartRequired', {}, '更新已安装，请重新启动', 'success'],
  ] as const)('%s with %o reads "%s"', (phase, facts, text, tone) => {
    expect(updateStatus(phase, facts)).toEqual({ text, tone });
  });

  it.each([
    ['restartRequired', true, '重新启动'],
    ['error', true, '重新尝试'],
    ['error', false, '立即更新'],
    ['available', true, '立即更新'],
  ] as const)('the action in %s (update known: %s) is %s', (phase, hasUpdate, label) => {
    expect(updateActionLabel(phase, hasUpdate)).toBe(label);
  });

  it.each([
    ['2.12.0', 'v2.12.0'],
    ['v2.12.0', 'v2.12.0'],
    [' vv2.12.0 ', 'v2.12.0'],
  ])('shows %s as %s', (version, shown) => {
    expect(versionTag(version)).toBe(shown);
  });
});
