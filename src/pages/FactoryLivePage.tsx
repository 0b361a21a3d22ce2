import { Maximize, Play, Radio, Volume2, VolumeX } from 'lucide-react';
import { useEffect, useRef, useState, type RefObject } from 'react';

import { FactoryRecordings } from '../components/media/FactoryRecordings';
import { twoDigits } from '../components/media/videoCovers';
import { requestElementFullscreen } from '../components/videos/useVideoPlayback';
import { VELMO_APP_API_BASE_URL } from '../services/appAuth';
import { CAMERA_KIT_STATIC_PATH, loadCameraKit } from '../services/cameraKit';
import {
  createFactoryLiveClient,
  ezopenLiveUrl,
  factoryCameraDisplayName,
  factoryLiveRefreshDelayMs,
  isSessionDue,
  selectFactoryShowcaseCameras,
  selectPreferredFactoryCamera,
  SHOWCASE_CHANNELS,
  type FactoryCamera,
  type FactoryLiveClient,
  type FactoryLiveSession,
} from '../services/factoryLive';
import { FactoryLivePlayer, playerSize, type LivePlayerState } from '../services/factoryLivePlayer';
import '../styles/factoryLive.css';

export const PRIVACY_ACCEPTED_KEY = 'velmo.factoryLive.privacyAccepted.v1';
export const PREFERRED_CAMERA_KEY = 'velmo.factoryLive.preferredCamera.v1';
const NO_SHOWCASE_CAMERA = '暂时没有可展示的工厂直播通道';
const LOGO = '/assets/brand/velmo-logo.png';

function readStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Without storage the choice lasts as long as the page.
  }
}

type ClientState = { client: FactoryLiveClient } | { configError: string };

function createClient(): ClientState {
  try {
    return { client: createFactoryLiveClient({ gatewayBaseUrl: VELMO_APP_API_BASE_URL }) };
  } catch (error) {
    return { configError: error instanceof Error ? error.message : '工厂直播配置无效' };
  }
}

const errorMessage = (error: unknown) =>
  error instanceof Error && error.message !== '' ? error.message : '工厂直播服务暂时不可用';

/** Remembers the camera and starts a new player for it. */
function startCamera(
  player: FactoryLivePlayer,
  playerHost: RefObject<HTMLDivElement | null>,
  camera: FactoryCamera,
  accessToken: string,
): void {
  writeStorage(PREFERRED_CAMERA_KEY, camera.id);
  player.start({ accessToken, url: ezopenLiveUrl(camera), host: () => playerHost.current });
}

interface SessionView {
  readonly session: FactoryLiveSession | null;
  readonly cameras: readonly FactoryCamera[];
  /** The connection attempt this view answers; -1 before any. */
  readonly settled: number;
  readonly error: string | null;
}

const NO_SESSION: SessionView = { session: null, cameras: [], settled: -1, error: null };

const STOPPED: LivePlayerState = {
  phase: 'stopped',
  containerId: null,
  error: null,
  hasPlayer: false,
};

/** The live picture's session, camera choice, renewal and player. */
function useFactoryLive(
  client: FactoryLiveClient | null,
  enabled: boolean,
  playerHost: RefObject<HTMLDivElement | null>,
) {
  const [live, setLive] = useState<LivePlayerState>(STOPPED);
  const [player] = useState(
    () =>
      new FactoryLivePlayer({
        loadKit: loadCameraKit,
        staticPath: CAMERA_KIT_STATIC_PATH,
        onChange: setLive,
      }),
  );
  // Each connection attempt (the first, and every "重新连接") is a generation; renewals are not.
  const [generation, setGeneration] = useState(0);
  const [view, setView] = useState<SessionView>(NO_SESSION);
  const [cameraId, setCameraId] = useState<string | null>(null);
  const [muted, setMuted] = useState(true);

  useEffect(() => {
    if (!enabled || client === null) return undefined;
    let request: AbortController | null = null;
    let renewal: ReturnType<typeof setTimeout> | undefined;
    let dueStreak = 0;
    let playingId: string | null = null;

    const loadSession = () => {
      request?.abort();
      const controller = new AbortController();
      request = controller;
      client.fetchSession(controller.signal).then(
        (session) => {
          if (controller.signal.aborted) return;
          const now = Date.now();
          dueStreak = isSessionDue(session.sdk, now) ? dueStreak + 1 : 0;
          renewal = setTimeout(loadSession, factoryLiveRefreshDelayMs(session.sdk, now, dueStreak));
          const cameras = selectFactoryShowcaseCameras(session.cameras);
          const camera = selectPreferredFactoryCamera(
            cameras,
            readStorage(PREFERRED_CAMERA_KEY),
            session.defaultCameraId,
          );
          setView({
            session,
            cameras,
            settled: generation,
            error: camera === null ? NO_SHOWCASE_CAMERA : null,
          });
          if (camera === null) {
            playingId = null;
            player.stop();
            return;
          }
          // A renewal that only brings a new token keeps the picture (running or still starting):
          // an open stream does not need the token again, and the next start takes the new one.
          const phase = player.current.phase;
          if (playingId === camera.id && (phase === 'playing' || phase === 'connecting')) return;
          playingId = camera.id;
          setCameraId(camera.id);
          startCamera(player, playerHost, camera, session.sdk.accessToken);
        },
        (error: unknown) => {
          if (controller.signal.aborted) return;
          playingId = null;
          player.stop();
          setView((previous) => ({ ...previous, settled: generation, error: errorMessage(error) }));
        },
      );
    };

    loadSession();
    return () => {
      request?.abort();
      clearTimeout(renewal);
      player.stop();
    };
  }, [enabled, client, generation, player, playerHost]);

  useEffect(() => {
    const host = playerHost.current;
    if (host === null || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => {
      const { width, height } = playerSize(host);
      player.resize(width, height);
    });
    observer.observe(host);
    return () => observer.disconnect();
  }, [player, playerHost]);

  const chooseCamera = (camera: FactoryCamera) => {
    if (view.session === null || camera.id === cameraId) return;
    setCameraId(camera.id);
    startCamera(player, playerHost, camera, view.session.sdk.accessToken);
  };

  const toggleSound = () => {
    player.setMuted(!muted);
    setMuted(!muted);
  };

  return {
    live,
    view,
    loading: enabled && client !== null && view.settled !== generation,
    cameraId,
    muted,
    reconnect: () => setGeneration((value) => value + 1),
    chooseCamera,
    toggleSound,
    play: () => player.play(),
  };
}

function statusText(phase: LivePlayerState['phase'], loading: boolean): string {
  if (phase === 'playing') return '实时直播中';
  if (phase === 'connecting' || loading) return '正在连接';
  return '等待播放';
}

function ConsentPanel({ onConfirm }: { onConfirm: () => void }) {
  return (
    <div className="factory-live__panel" role="group" aria-labelledby="factory-consent-title">
      <p className="factory-eyebrow">PRIVACY CONFIRMATION</p>
      <h3 id="factory-consent-title">开始查看实时画面</h3>
      <p>请确认当前展示环境适合播放工厂现场内容。</p>
      <button type="button" className="factory-button" onClick={onConfirm}>
        确认并连接
      </button>
    </div>
  );
}

function ConnectingPanel({ onPlay }: { onPlay?: () => void }) {
  return (
    <div className="factory-live__panel factory-live__panel--quiet" role="status">
      <p>正在连接工厂画面</p>
      {onPlay !== undefined && (
        <button type="button" className="factory-button" onClick={onPlay}>
          <Play aria-hidden /> 播放直播
        </button>
      )}
    </div>
  );
}

function CameraButton({
  camera,
  active,
  onChoose,
}: {
  camera: FactoryCamera;
  active: boolean;
  onChoose: () => void;
}) {
  return (
    <button type="button" className="factory-channel" aria-pressed={active} onClick={onChoose}>
      <span className="factory-channel__number">{twoDigits(camera.cameraNo)}</span>
      <span className="factory-channel__copy">
        <span className="factory-channel__name">{factoryCameraDisplayName(camera)}</span>
        <span className="factory-channel__title">{camera.title}</span>
      </span>
      <span
        className={`factory-channel__status factory-channel__status--${camera.isOnline ? 'online' : 'offline'}`}
      >
        {camera.isOnline ? '在线' : '离线'}
      </span>
    </button>
  );
}

export function FactoryLivePage() {
  const [clientState] = useState(createClient);
  const client = 'client' in clientState ? clientState.client : null;
  const [accepted, setAccepted] = useState(() => readStorage(PRIVACY_ACCEPTED_KEY) === 'true');
  const stage = useRef<HTMLDivElement>(null);
  const playerHost = useRef<HTMLDivElement>(null);
  const live = useFactoryLive(client, accepted, playerHost);
  const { view } = live;
  const current = view.cameras.find((camera) => camera.id === live.cameraId) ?? null;

  const confirm = () => {
    writeStorage(PRIVACY_ACCEPTED_KEY, 'true');
    setAccepted(true);
  };

  let overlay = null;
  if ('configError' in clientState) {
    overlay = (
      <div className="factory-live__panel" role="alert">
        <h3>工厂直播服务待配置</h3>
        <p>{clientState.configError}</p>
      </div>
    );
  } else if (!accepted) {
    overlay = <ConsentPanel onConfirm={confirm} />;
  } else if (live.loading) {
    overlay = <ConnectingPanel />;
  } else if (view.error !== null || live.live.phase === 'error') {
    overlay = (
      <div className="factory-live__panel" role="alert">
        <h3>暂时无法显示直播</h3>
        <p>{view.error ?? live.live.error}</p>
        <button type="button" className="factory-button" onClick={live.reconnect}>
          重新连接
        </button>
      </div>
    );
  } else if (live.live.phase === 'connecting') {
    overlay = <ConnectingPanel onPlay={live.live.hasPlayer ? live.play : undefined} />;
  }

  const status = statusText(live.live.phase, live.loading);
  return (
    <div className="factory-page">
      <header className="factory-header">
        <div>
          <p className="factory-eyebrow">VELMO MANUFACTURING · LIVE</p>
          <h2 className="factory-header__title">工厂监控直播</h2>
          <p className="factory-header__text">连接制造现场，以实时画面了解生产状态。</p>
        </div>
        <div className="factory-status" role="status" aria-live="polite">
          <p className="factory-eyebrow">LIVE STATUS</p>
          <p className={`factory-status__value factory-status__value--${live.live.phase}`}>
            <Radio aria-hidden /> {status}
          </p>
        </div>
      </header>
      <section className="factory-live" aria-label="实时画面">
        <div className="factory-live__stage" ref={stage}>
          <div className="factory-live__player" ref={playerHost} />
          <div className="factory-live__badge">
            <img src={LOGO} alt="VELMO 维尔墨" className="factory-live__logo" />
            <span className="factory-live__live">LIVE</span>
            <span className="factory-live__camera">
              {current === null ? '工厂现场' : factoryCameraDisplayName(current)}
            </span>
          </div>
          {overlay}
          <div className="factory-live__controls">
            <span className="factory-live__caption">{live.muted ? '已静音' : '现场声音'}</span>
            <button
              type="button"
              className="factory-icon-button"
              onClick={live.toggleSound}
              aria-label={live.muted ? '开启声音' : '关闭声音'}
              title={live.muted ? '开启声音' : '关闭声音'}
            >
              {live.muted ? <VolumeX aria-hidden /> : <Volume2 aria-hidden />}
            </button>
            <button
              type="button"
              className="factory-icon-button"
              onClick={() => requestElementFullscreen(stage.current)}
              aria-label="全屏播放"
              title="全屏播放"
            >
              <Maximize aria-hidden />
            </button>
          </div>
        </div>
        <aside className="factory-channels" aria-labelledby="factory-channels-title">
          <p className="factory-eyebrow">LIVE CHANNELS</p>
          <h3 id="factory-channels-title" className="factory-channels__title">
            现场画面
          </h3>
          <p className="factory-channels__count">
            {view.session === null ? SHOWCASE_CHANNELS.length : view.cameras.length} 个展示通道
          </p>
          <div className="factory-channels__list">
            {view.session === null
              ? SHOWCASE_CHANNELS.map((channel) => (
                  <button key={channel} type="button" className="factory-channel" disabled>
                    <span className="factory-channel__number">{twoDigits(channel)}</span>
                    <span className="factory-channel__copy">
                      <span className="factory-channel__name">视频{channel}</span>
                    </span>
                    <span className="factory-channel__status">待连接</span>
                  </button>
                ))
              : view.cameras.map((camera) => (
                  <CameraButton
                    key={camera.id}
                    camera={camera}
                    active={camera.id === live.cameraId}
                    onChoose={() => live.chooseCamera(camera)}
                  />
                ))}
          </div>
          <div className="factory-channels__note">
            <p className="factory-channels__note-title">制造现场</p>
            <p>选择通道即可切换画面；实时直播仅供观看，不提供下载。</p>
          </div>
        </aside>
      </section>
      <FactoryRecordings />
    </div>
  );
}
