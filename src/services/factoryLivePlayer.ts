/**
 * The live player's lifecycle around the camera vendor's web player kit: one player at a time,
 * each start in a fresh container, a first-frame deadline, and destruction chained so the kit never
 * runs two players at once while a stuck destruction holds the next start for at most a bound.
 */

/** What the page hands the kit's player constructor. */
export interface CameraKitPlayerOptions {
  readonly id: string;
  readonly accessToken: string;
  readonly url: string;
  readonly template: 'simple';
  readonly staticPath: string;
  readonly width: number;
  readonly height: number;
  readonly decoderType: 'v1';
  readonly audio: boolean;
  readonly language: 'zh';
  readonly handleFirstFrameDisplay: () => void;
  readonly handleError: (error: unknown) => void;
}

/** The calls of a kit player the page uses; every one may return a promise or nothing. */
export interface CameraKitPlayer {
  destroy(): unknown;
  play?(): unknown;
  openSound?(): unknown;
  closeSound?(): unknown;
  resize?(width: number, height: number): unknown;
}

export interface CameraKit {
  readonly EZUIKitPlayer: new (options: CameraKitPlayerOptions) => CameraKitPlayer;
}

export type LivePhase = 'stopped' | 'connecting' | 'playing' | 'error';

export interface LivePlayerState {
  readonly phase: LivePhase;
  /** The container of the current start, or null before the first. */
  readonly containerId: string | null;
  readonly error: string | null;
  /** Whether a kit player exists for the current start. */
  readonly hasPlayer: boolean;
}

export interface LivePlayerOptions {
  readonly loadKit: () => Promise<CameraKit>;
  readonly staticPath: string;
  readonly onChange: (state: LivePlayerState) => void;
  readonly containerPrefix?: string;
  readonly firstFrameTimeoutMs?: number;
  readonly destroyTimeoutMs?: number;
}

export interface LiveStart {
  readonly accessToken: string;
  readonly url: string;
  /** The element the player's container goes into; null once the page has gone. */
  readonly host: () => HTMLElement | null;
}

export const LIVE_MESSAGES = {
  firstFrameTimeout: '直播画面解码超时，请重新连接或切换通道',
  playbackError: '直播画面连接失败，请重新连接或切换通道',
  initFailed: '直播播放器初始化失败，请重新连接',
} as const;

const FIRST_FRAME_TIMEOUT_MS = 25_000;
const DESTROY_TIMEOUT_MS = 3_000;

function settle(value: unknown): Promise<void> {
  return Promise.resolve(value).then(
    () => undefined,
    () => undefined,
  );
}

/** Size of the player area: rounded, at least 1 × 1 px. */
export function playerSize(element: HTMLElement): { width: number; height: number } {
  const rect = element.getBoundingClientRect();
  return {
    width: Math.max(1, Math.round(rect.width)),
    height: Math.max(1, Math.round(rect.height)),
  };
}

export class FactoryLivePlayer {
  private readonly options: LivePlayerOptions;
  private sequence = 0;
  private player: CameraKitPlayer | null = null;
  private destroyed: Promise<void> = Promise.resolve();
  private firstFrameTimer: ReturnType<typeof setTimeout> | undefined;
  private muted = true;
  private state: LivePlayerState = {
    phase: 'stopped',
    containerId: null,
    error: null,
    hasPlayer: false,
  };

  constructor(options: LivePlayerOptions) {
    this.options = options;
  }

  get current(): LivePlayerState {
    return this.state;
  }

  /** Starts playback of one camera in a new player; any earlier player is released first. */
  start(start: LiveStart): void {
    this.releasePlayer();
    const sequence = ++this.sequence;
    const containerId = `${this.options.containerPrefix ?? 'velmo-factory-live'}-${sequence}`;
    this.update({ phase: 'connecting', containerId, error: null, hasPlayer: false });
    this.firstFrameTimer = setTimeout(
      () => this.fail(sequence, LIVE_MESSAGES.firstFrameTimeout),
      this.options.firstFrameTimeoutMs ?? FIRST_FRAME_TIMEOUT_MS,
    );
    void this.create(sequence, containerId, start);
  }

  /** Stops the current player (leaving the page, or before another start). */
  stop(): void {
    this.sequence += 1;
    this.releasePlayer();
    this.update({ phase: 'stopped', error: null, hasPlayer: false });
  }

  setMuted(muted: boolean): void {
    this.muted = muted;
    const player = this.player;
    if (player === null) return;
    try {
      void settle(muted ? player.closeSound?.() : player.openSound?.());
    } catch {
      // The next player starts with the new setting all the same.
    }
  }

  resize(width: number, height: number): void {
    try {
      void settle(this.player?.resize?.(Math.max(1, width), Math.max(1, height)));
    } catch {
      // A resize the kit refuses leaves the picture at its old size.
    }
  }

  play(): void {
    try {
      void settle(this.player?.play?.());
    } catch {
      // The kit reports a playback failure through its error callback.
    }
  }

  /** Resolves once every player released so far counts as destroyed. */
  whenReleased(): Promise<void> {
    return this.destroyed;
  }

  private async create(sequence: number, containerId: string, start: LiveStart): Promise<void> {
    let kit: CameraKit;
    try {
      [kit] = await Promise.all([this.options.loadKit(), this.destroyed]);
    } catch {
      this.fail(sequence, LIVE_MESSAGES.initFailed);
      return;
    }
    if (sequence !== this.sequence) return;
    try {
      const host = start.host();
      if (host === null) throw new Error('the player area has gone');
      const container = host.ownerDocument.createElement('div');
      container.id = containerId;
      container.className = 'factory-live__container';
      host.replaceChildren(container);
      const { width, height } = playerSize(host);
      const player = new kit.EZUIKitPlayer({
        id: containerId,
        accessToken: start.accessToken,
        url: start.url,
        template: 'simple',
        staticPath: this.options.staticPath,
        width,
        height,
        decoderType: 'v1',
        audio: !this.muted,
        language: 'zh',
        handleFirstFrameDisplay: () => this.firstFrame(sequence),
        handleError: () => this.fail(sequence, LIVE_MESSAGES.playbackError),
      });
      if (sequence !== this.sequence) {
        this.queueDestruction(player);
        return;
      }
      this.player = player;
      if (this.state.phase === 'connecting') this.update({ hasPlayer: true });
    } catch {
      this.fail(sequence, LIVE_MESSAGES.initFailed);
    }
  }

  private firstFrame(sequence: number): void {
    if (sequence !== this.sequence || this.state.phase !== 'connecting') return;
    this.clearTimer();
    this.update({ phase: 'playing', hasPlayer: true });
  }

  private fail(sequence: number, message: string): void {
    if (sequence !== this.sequence || this.state.phase === 'error') return;
    this.releasePlayer();
    this.update({ phase: 'error', error: message, hasPlayer: false });
  }

  private releasePlayer(): void {
    this.clearTimer();
    const player = this.player;
    this.player = null;
    if (player !== null) this.queueDestruction(player);
  }

  private queueDestruction(player: CameraKitPlayer): void {
    const limit = this.options.destroyTimeoutMs ?? DESTROY_TIMEOUT_MS;
    this.destroyed = this.destroyed.then(
      () =>
        new Promise<void>((resolve) => {
          const timer = setTimeout(resolve, limit);
          let destroying: unknown;
          try {
            destroying = player.destroy();
          } catch {
            destroying = undefined;
          }
          void settle(destroying).then(() => {
            clearTimeout(timer);
            resolve();
          });
        }),
    );
  }

  private clearTimer(): void {
    if (this.firstFrameTimer !== undefined) clearTimeout(this.firstFrameTimer);
    this.firstFrameTimer = undefined;
  }

  private update(patch: Partial<LivePlayerState>): void {
    this.state = { ...this.state, ...patch };
    this.options.onChange(this.state);
  }
}
