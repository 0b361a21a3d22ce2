// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BUILT_IN_FACTORY_RECORDINGS } from '../data/factoryRecordings';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import type { CameraKit, CameraKitPlayerOptions } from '../services/factoryLivePlayer';
import { signInForTests } from '../services/testing/fakeSession';
import {
  decodeFactoryLiveSession,
  type FactoryLiveClient,
  type FactoryLiveSession,
} from '../services/factoryLive';
import { FactoryLivePage, PREFERRED_CAMERA_KEY, PRIVACY_ACCEPTED_KEY } from './FactoryLivePage';

const kitPlayers = vi.hoisted(
  () => [] as { options: CameraKitPlayerOptions; destroyed: boolean }[],
);
vi.mock('../services/cameraKit', () => ({
  CAMERA_KIT_STATIC_PATH: '/vendor/kit',
  loadCameraKit: async (): Promise<CameraKit> => ({
    EZUIKitPlayer: class {
      readonly entry: { options: CameraKitPlayerOptions; destroyed: boolean };
      constructor(options: CameraKitPlayerOptions) {
        this.entry = { options, destroyed: false };
        kitPlayers.push(this.entry);
      }
      destroy() {
        this.entry.destroyed = true;
      }
    },
  }),
}));

const fetchSession = vi.hoisted(() => vi.fn());
vi.mock('../services/factoryLive', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../services/factoryLive')>();
  return {
    ...actual,
    createFactoryLiveClient: (): FactoryLiveClient => ({
      fetchSession,
      fetchAddress: vi.fn(),
    }),
  };
});

vi.mock('../data/factoryRecordings', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../data/factoryRecordings')>();
  return {
    ...actual,
    loadFactoryRecordings: async () => ({
      recordings: BUILT_IN_FACTORY_RECORDINGS,
      source: 'fallback',
    }),
  };
});

/** A decoded session whose renewal time lies `refreshInMs` from now. */
function liveSession(
  refreshInMs: number,
  cameraNos = [1, 2, 3, 6],
  token = 'at.token',
): FactoryLiveSession {
  const now = Date.now();
  return decodeFactoryLiveSession(
    {
      schemaVersion: 1,
      provider: 'ezviz',
      sdk: {
        appKey: 'app',
        accessToken: token,
        expiresAt: new Date(now + 3_600_000).toISOString(),
        refreshAfter: new Date(now + refreshInMs).toISOString(),
      },
      cameras: cameraNos.map((cameraNo) => ({
        id: `cam-${cameraNo}`,
        deviceSerial: 'F90871234',
        cameraNo,
        title: `通道标题 ${cameraNo}`,
        isDefault: cameraNo === 3,
        status: cameraNo === 6 ? 'offline' : 'online',
      })),
    },
    now,
  );
}

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  signInForTests();
  resetAsyncDataSnapshots();
  kitPlayers.length = 0;
  fetchSession.mockReset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function openPage() {
  render(<FactoryLivePage />);
  await advance(0);
}

const channels = () => within(screen.getByRole('complementary', { name: '现场画面' }));

describe('FactoryLivePage', () => {
  it('requests nothing until the viewing notice is confirmed, then plays the default camera', async () => {
    fetchSession.mockResolvedValue(liveSession(600_000));
    await openPage();
    expect(fetchSession).not.toHaveBeenCalled();
    expect(
      channels()
        .getAllByRole('button')
        .map((button) => (button as HTMLButtonElement).disabled),
    ).toEqual([true, true, true]);

    fireEvent.click(screen.getByRole('button', { name: '确认并连接' }));
    await advance(0);
    expect(localStorage.getItem(PRIVACY_ACCEPTED_KEY)).toBe('true');
    expect(fetchSession).toHaveBeenCalledOnce();
    expect(channels().getByText('3 个展示通道')).toBeTruthy();
    expect(channels().queryByText('视频2')).toBeNull();
    expect(kitPlayers).toHaveLength(1);
    expect(kitPlayers[0].options.url).toBe('ezopen://open.ys7.test/F90871234/3.live');
    expect(localStorage.getItem(PREFERRED_CAMERA_KEY)).toBe('cam-3');

    act(() => kitPlayers[0].options.handleFirstFrameDisplay());
    expect(screen.getByText('LIVE STATUS').parentElement?.textContent).toContain('实时直播中');
  });

  it('keeps the running picture while sessions arrive already due, backing off between them', async () => {
    localStorage.setItem(PRIVACY_ACCEPTED_KEY, 'true');
    fetchSession.mockImplementation(async () =>
      liveSession(-60_000, [1, 3, 6], `at.${Math.random()}`),
    );
    await openPage();
    act(() => kitPlayers[0].options.handleFirstFrameDisplay());

    const callsAfter = async (ms: number) => {
      await advance(ms);
      return fetchSession.mock.calls.length;
    };
    expect(await callsAfter(1_000)).toBe(2);
    expect(await callsAfter(1_000)).toBe(2);
    expect(await callsAfter(1_000)).toBe(3);
    expect(await callsAfter(4_000)).toBe(4);
    expect(await callsAfter(60_000)).toBeLessThanOrEqual(7);
    expect(kitPlayers).toHaveLength(1);
    expect(kitPlayers[0].destroyed).toBe(false);
  });

  it('switches to another camera but not to the one already playing', async () => {
    localStorage.setItem(PRIVACY_ACCEPTED_KEY, 'true');
    fetchSession.mockResolvedValue(liveSession(600_000));
    await openPage();
    fireEvent.click(channels().getByRole('button', { name: /视频3/ }));
    await advance(0);
    expect(kitPlayers).toHaveLength(1);

    fireEvent.click(channels().getByRole('button', { name: /视频6/ }));
    await advance(0);
    expect(kitPlayers).toHaveLength(2);
    expect(kitPlayers[0].destroyed).toBe(true);
    expect(localStorage.getItem(PREFERRED_CAMERA_KEY)).toBe('cam-6');
    expect(channels().getByRole('button', { name: /视频6/ }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });

  it('shows a failed session with its message and connects again on request', async () => {
    localStorage.setItem(PRIVACY_ACCEPTED_KEY, 'true');
    fetchSession.mockRejectedValueOnce(new Error('工厂直播凭证已过期'));
    fetchSession.mockResolvedValueOnce(liveSession(600_000));
    await openPage();
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('暂时无法显示直播');
    expect(alert.textContent).toContain('工厂直播凭证已过期');
    expect(kitPlayers).toHaveLength(0);

    fireEvent.click(screen.getByRole('button', { name: '重新连接' }));
    await advance(0);
    expect(fetchSession).toHaveBeenCalledTimes(2);
    expect(kitPlayers).toHaveLength(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('says so when the session has none of the showcase channels', async () => {
    localStorage.setItem(PRIVACY_ACCEPTED_KEY, 'true');
    fetchSession.mockResolvedValue(liveSession(600_000, [2, 7]));
    await openPage();
    expect(screen.getByRole('alert').textContent).toContain('暂时没有可展示的工厂直播通道');
    expect(kitPlayers).toHaveLength(0);
  });

  it('fails the picture after 25 s without a first frame and offers to reconnect', async () => {
    localStorage.setItem(PRIVACY_ACCEPTED_KEY, 'true');
    fetchSession.mockResolvedValue(liveSession(600_000));
    await openPage();
    await advance(25_000);
    expect(screen.getByRole('alert').textContent).toContain(
      '直播画面解码超时，请重新连接或切换通道',
    );
    expect(kitPlayers[0].destroyed).toBe(true);
  });

  it('shows the recordings shelf with the built-in films', async () => {
    fetchSession.mockResolvedValue(liveSession(600_000));
    await openPage();
    const shelf = screen.getByRole('list', { name: '工厂实录' });
    expect(
      within(shelf).getByRole('button', { name: '播放工厂生产实录，时长 01:27:46' }),
    ).toBeTruthy();
    expect(screen.getByText('2 部工厂实录')).toBeTruthy();
  });
});
