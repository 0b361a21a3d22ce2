// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  FactoryLivePlayer,
  LIVE_MESSAGES,
  type CameraKit,
  type CameraKitPlayerOptions,
  type LivePlayerState,
} from './factoryLivePlayer';

/** A kit whose players record what happens to them; destruction finishes when the test says. */
function fakeKit() {
  const players: FakePlayer[] = [];
  class FakePlayer {
    readonly options: CameraKitPlayerOptions;
    readonly containerPresent: boolean;
    readonly liveAtCreation: number;
    destroyed = false;
    finishDestroy: () => void = () => undefined;
    sound: boolean[] = [];
    constructor(options: CameraKitPlayerOptions) {
      this.options = options;
      this.containerPresent = document.getElementById(options.id) !== null;
      this.liveAtCreation = players.filter((player) => !player.destroyed).length;
      players.push(this);
    }
    destroy() {
      return new Promise<void>((resolve) => {
        this.finishDestroy = () => {
          this.destroyed = true;
          resolve();
        };
      });
    }
    openSound() {
      this.sound.push(true);
    }
    closeSound() {
      this.sound.push(false);
    }
  }
  const kit: CameraKit = { EZUIKitPlayer: FakePlayer };
  return { kit, players };
}

let host: HTMLDivElement;
let states: LivePlayerState[];

beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement('div');
  document.body.append(host);
  states = [];
});

afterEach(() => {
  vi.useRealTimers();
  host.remove();
});

function setup(kit: CameraKit) {
  const player = new FactoryLivePlayer({
    loadKit: async () => kit,
    staticPath: '/vendor/kit',
    onChange: (state) => states.push(state),
  });
  const start = (token = 'at.token') =>
    player.start({ accessToken: token, url: 'ezopen://open.ys7.test/F9/1.live', host: () => host });
  return { player, start };
}

describe('FactoryLivePlayer', () => {
  it('creates the kit player in a fresh container with the page settings', async () => {
    const { kit, players } = fakeKit();
    const { player, start } = setup(kit);
    start();
    await vi.advanceTimersByTimeAsync(0);
    expect(players).toHaveLength(1);
    expect(players[0].containerPresent).toBe(true);
    expect(players[0].options).toMatchObject({
      id: 'velmo-factory-live-1',
      accessToken: 'at.token',
      template: 'simple',
      staticPath: '/vendor/kit',
      decoderType: 'v1',
      audio: false,
      language: 'zh',
      width: 1,
      height: 1,
    });
    expect(player.current).toMatchObject({ phase: 'connecting', hasPlayer: true });
    players[0].options.handleFirstFrameDisplay();
    expect(player.current.phase).toBe('playing');
  });

  it('waits for the earlier player to be destroyed before creating the next', async () => {
    const { kit, players } = fakeKit();
    const { start } = setup(kit);
    start();
    await vi.advanceTimersByTimeAsync(0);
    start();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(players).toHaveLength(1);
    players[0].finishDestroy();
    await vi.advanceTimersByTimeAsync(0);
    expect(players).toHaveLength(2);
    expect(players[1].liveAtCreation).toBe(0);
    expect(players[1].options.id).toBe('velmo-factory-live-2');
  });

  it('counts a stuck destruction as finished after three seconds', async () => {
    const { kit, players } = fakeKit();
    const { start } = setup(kit);
    start();
    await vi.advanceTimersByTimeAsync(0);
    start();
    await vi.advanceTimersByTimeAsync(2_999);
    expect(players).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(players).toHaveLength(2);
  });

  it('chains destructions so three quick starts create only the last player', async () => {
    const { kit, players } = fakeKit();
    const { player, start } = setup(kit);
    start();
    await vi.advanceTimersByTimeAsync(0);
    start();
    start();
    await vi.advanceTimersByTimeAsync(0);
    players[0].finishDestroy();
    await vi.advanceTimersByTimeAsync(0);
    expect(players.map((entry) => entry.options.id)).toEqual([
      'velmo-factory-live-1',
      'velmo-factory-live-3',
    ]);
    expect(player.current.containerId).toBe('velmo-factory-live-3');
  });

  it('fails without a first frame in 25 s and releases the player', async () => {
    const { kit, players } = fakeKit();
    const { player, start } = setup(kit);
    start();
    await vi.advanceTimersByTimeAsync(24_999);
    expect(player.current.phase).toBe('connecting');
    await vi.advanceTimersByTimeAsync(1);
    expect(player.current).toMatchObject({
      phase: 'error',
      error: LIVE_MESSAGES.firstFrameTimeout,
    });
    players[0].finishDestroy();
    expect(players[0].destroyed).toBe(true);
  });

  it('reports kit errors and ignores callbacks of a released player', async () => {
    const { kit, players } = fakeKit();
    const { player, start } = setup(kit);
    start();
    await vi.advanceTimersByTimeAsync(0);
    start();
    await vi.advanceTimersByTimeAsync(0);
    players[0].finishDestroy();
    await vi.advanceTimersByTimeAsync(0);
    players[0].options.handleFirstFrameDisplay();
    players[0].options.handleError(new Error('late'));
    expect(player.current.phase).toBe('connecting');
    players[1].options.handleError(new Error('decoder'));
    expect(player.current).toMatchObject({ phase: 'error', error: LIVE_MESSAGES.playbackError });
  });

  it.each([
    ['a missing player area', () => null, { EZUIKitPlayer: class {} } as unknown as CameraKit],
    [
      'a kit that throws',
      () => host,
      {
        EZUIKitPlayer: class {
          constructor() {
            throw new Error('no WebGL');
          }
        },
      } as unknown as CameraKit,
    ],
  ])('fails to initialise with %s', async (_name, area, kit) => {
    const player = new FactoryLivePlayer({
      loadKit: async () => kit,
      staticPath: '',
      onChange: () => undefined,
    });
    player.start({ accessToken: 't', url: 'u', host: area });
    await vi.advanceTimersByTimeAsync(0);
    expect(player.current).toMatchObject({ phase: 'error', error: LIVE_MESSAGES.initFailed });
  });

  it('switches sound on the live player and applies it to later players', async () => {
    const { kit, players } = fakeKit();
    const { player, start } = setup(kit);
    start();
    await vi.advanceTimersByTimeAsync(0);
    player.setMuted(false);
    expect(players[0].sound).toEqual([true]);
    start();
    await vi.advanceTimersByTimeAsync(0);
    players[0].finishDestroy();
    await vi.advanceTimersByTimeAsync(0);
    expect(players[1].options.audio).toBe(true);
  });

  it('stops without letting a late kit load create a player', async () => {
    const { kit, players } = fakeKit();
    let release: (value: CameraKit) => void = () => undefined;
    const player = new FactoryLivePlayer({
      loadKit: () => new Promise((resolve) => (release = resolve)),
      staticPath: '',
      onChange: () => undefined,
    });
    player.start({ accessToken: 't', url: 'u', host: () => host });
    player.stop();
    release(kit);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(players).toHaveLength(0);
    expect(player.current.phase).toBe('stopped');
  });
});
