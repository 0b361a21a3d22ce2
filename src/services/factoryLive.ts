/**
 * Factory live: the application API's camera session and live-address client, their decoders, the
 * camera vendor's own live-address call, and the rules that pick cameras and time renewals. The
 * session's vendor credentials live only in the caller's memory; nothing here stores them.
 */
import { authenticatedAppFetch } from './appAuth';
import { ServiceError, type ServiceErrorCode } from './errors';
import {
  createRequestAbortContext,
  gatewayHttpError,
  mapNetworkError,
  readResponseText,
} from './http';
import { nativeAwareFetch } from './runtime';
import { validatedGatewayBaseUrl } from './trustedUrls';
import { isJsonObject, parseJson, type JsonObject } from './validation';
import { deploymentProfile } from '../config/profile';

export type FactoryPlaybackProtocol = 'hls' | 'llhls' | 'flv' | 'rtmp' | 'ezopen';
export type FactoryPlaybackQuality = 'fluent' | 'hd';

export interface FactoryCamera {
  readonly id: string;
  readonly deviceSerial: string;
  readonly cameraNo: number;
  readonly title: string;
  readonly deviceName: string;
  readonly status: string;
  readonly encryption: string;
  readonly isOnline: boolean;
  readonly isEncrypted: boolean;
  readonly isDefault: boolean;
}

export interface FactoryLiveSdkSession {
  readonly appKey: string;
  readonly accessToken: string;
  /** Milliseconds since the epoch. */
  readonly expiresAt: number;
  /** Milliseconds since the epoch, never later than `expiresAt`. */
  readonly refreshAfter: number;
}

export interface FactoryLiveSession {
  readonly schemaVersion: 1;
  readonly provider: 'ezviz';
  readonly sdk: FactoryLiveSdkSession;
  readonly cameras: readonly FactoryCamera[];
  readonly defaultCameraId?: string;
  readonly requestId?: string;
}

export interface FactoryLiveAddress {
  readonly schemaVersion: 1;
  readonly provider: 'ezviz';
  readonly camera: {
    readonly id: string;
    readonly title: string;
    readonly cameraNo: number;
    readonly isDefault: boolean;
  };
  readonly playback: {
    readonly protocol: FactoryPlaybackProtocol;
    readonly url: string;
    readonly codec?: 'h264' | 'h265';
    readonly expiresAt?: number;
    readonly providerExpireAt?: string;
  };
  readonly requestId?: string;
}

export interface FactoryLiveAddressRequest {
  readonly cameraId: string;
  readonly protocol?: FactoryPlaybackProtocol;
  readonly quality?: FactoryPlaybackQuality;
  readonly expireSeconds?: number;
  readonly mute?: boolean;
}

export type FactoryLiveFetch = (input: string, init: RequestInit) => Promise<Response>;

export interface FactoryLiveClientConfig {
  readonly gatewayBaseUrl: string;
  readonly allowInsecureLocalhost?: boolean;
  /** A request function of the caller's; it requires `bearerToken`. */
  readonly request?: FactoryLiveFetch;
  readonly bearerToken?: string;
  readonly timeoutMs?: number;
  readonly now?: () => number;
}

export interface FactoryLiveClient {
  fetchSession(signal?: AbortSignal): Promise<FactoryLiveSession>;
  fetchAddress(
    request: FactoryLiveAddressRequest,
    signal?: AbortSignal,
  ): Promise<FactoryLiveAddress>;
}

export const FACTORY_LIVE_PROTOCOLS: readonly FactoryPlaybackProtocol[] = [
  'hls',
  'llhls',
  'flv',
  'rtmp',
  'ezopen',
];
const QUALITIES: readonly FactoryPlaybackQuality[] = ['fluent', 'hd'];
const ENCRYPTED_VALUES: ReadonlySet<string> = new Set(['encrypted', 'enabled', 'true', 'on']);

const DEFAULT_TIMEOUT_MS = 20_000;
const ANSWER_BYTE_LIMIT = 256 * 1024;
const EXPIRY_MARGIN_MS = 30_000;
const MIN_RENEWAL_DELAY_MS = 1_000;
/** The longest wait between renewals while every session arrives already due. */
const MAX_RENEWAL_BACKOFF_MS = 60_000;
const MAX_URL_LENGTH = 16_384;
const SERVICE_FALLBACK = '工厂直播服务暂时不可用';
const VENDOR_FALLBACK = '萤石直播地址服务暂时不可用';
export const SHOWCASE_CHANNELS: readonly number[] = [1, 3, 6];

/** The vendor's open-platform host of its own live-address scheme ("ezopen://"). */
export const EZVIZ_OPEN_HOST = new URL(deploymentProfile.cameraCloud.openApiOrigin).host;
export const EZVIZ_LIVE_ADDRESS_URL = new URL(
  '/api/lapp/v2/live/address/get',
  deploymentProfile.cameraCloud.openApiOrigin,
).href;

const fail = (code: ServiceErrorCode | (string & {}), message: string, retryable = false) =>
  new ServiceError(code, message, { retryable });
const badResponse = (message: string) => fail('bad_response', message);

// ---- shared field rules ---------------------------------------------------------------------

function hasControlCharacter(text: string): boolean {
  // eslint-disable-next-line no-control-regex
  return /[\u0000-\u001f\u007f-\u009f]/.test(text);
}

/** A vendor credential: trimmed, 1 to `max` characters, no "$(" and no control characters. */
function credentialText(value: unknown, max: number): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (text.length === 0 || text.length > max) return null;
  if (text.includes('$(') || hasControlCharacter(text)) return null;
  return text;
}

function requireCredential(value: unknown, max: number, message: string): string {
  const text = credentialText(value, max);
  if (text === null) throw badResponse(message);
  return text;
}

function boundedText(value: unknown, min: number, max: number): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  return text.length < min || text.length > max ? null : text;
}

/** Trimmed and cut to `max`; the default when absent, not text, or empty. */
function cutText(value: unknown, max: number, fallback: string): string {
  if (typeof value !== 'string') return fallback;
  const text = value.trim().slice(0, max);
  return text === '' ? fallback : text;
}

function channelNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 256
    ? value
    : null;
}

function isoTime(value: unknown): number | null {
  if (typeof value !== 'string' || value.length > 128) return null;
  const time = Date.parse(value);
  return Number.isNaN(time) ? null : time;
}

function checkEnvelope(answer: unknown, formatMessage: string): JsonObject {
  if (!isJsonObject(answer)) throw badResponse(formatMessage);
  if (answer.schemaVersion !== 1) throw fail('unsupported_schema', '工厂直播接口版本不受支持');
  if (typeof answer.provider !== 'string' || answer.provider.toLowerCase() !== 'ezviz') {
    throw badResponse('工厂直播服务商无效');
  }
  return answer;
}

function optionalRequestId(value: unknown): string | undefined {
  return boundedText(value, 1, 256) ?? undefined;
}

// ---- decoders -------------------------------------------------------------------------------

/** One camera of a session, or null when its data breaks a rule (such cameras are skipped). */
export function decodeFactoryCamera(value: unknown): FactoryCamera | null {
  if (!isJsonObject(value)) return null;
  const id = boundedText(value.id, 1, 256);
  const deviceSerial = boundedText(value.deviceSerial, 1, 256);
  const cameraNo = channelNumber(value.cameraNo);
  if (id === null || deviceSerial === null || cameraNo === null) return null;
  const status = cutText(value.status, 128, 'unknown').toLowerCase();
  const encryption = cutText(value.encryption, 128, 'unknown').toLowerCase();
  return {
    id,
    deviceSerial,
    cameraNo,
    title: cutText(value.title, 1024, `工厂监控 · 通道 ${cameraNo}`),
    deviceName: cutText(value.deviceName, 1024, '维尔墨工厂'),
    status,
    encryption,
    isOnline: status !== 'offline',
    isEncrypted: ENCRYPTED_VALUES.has(encryption),
    isDefault: value.isDefault === true,
  };
}

export function decodeFactoryLiveSession(answer: unknown, now: number): FactoryLiveSession {
  const session = checkEnvelope(answer, '工厂直播会话格式无效');
  const sdk = session.sdk;
  if (!isJsonObject(sdk)) throw badResponse('sdk 无效');
  const expiresAt = isoTime(sdk.expiresAt);
  const refreshAfter = isoTime(sdk.refreshAfter);
  if (expiresAt === null || refreshAfter === null) throw badResponse('sdk 无效');
  if (expiresAt - now <= EXPIRY_MARGIN_MS) throw fail('token_expired', '工厂直播凭证已过期');
  if (!Array.isArray(session.cameras)) throw badResponse('cameras 无效');

  const cameras: FactoryCamera[] = [];
  const seen = new Set<string>();
  for (const entry of session.cameras) {
    const camera = decodeFactoryCamera(entry);
    if (camera === null || seen.has(camera.id.toLowerCase())) continue;
    seen.add(camera.id.toLowerCase());
    cameras.push(camera);
  }
  const defaultCameraId = cameras.find((camera) => camera.isDefault)?.id;
  const requestId = optionalRequestId(session.requestId);
  return {
    schemaVersion: 1,
    provider: 'ezviz',
    sdk: {
      appKey: requireCredential(sdk.appKey, 256, '萤石 AppKey 无效'),
      accessToken: requireCredential(sdk.accessToken, 4096, '萤石 AccessToken 无效'),
      expiresAt,
      refreshAfter: Math.min(refreshAfter, expiresAt),
    },
    cameras,
    ...(defaultCameraId === undefined ? {} : { defaultCameraId }),
    ...(requestId === undefined ? {} : { requestId }),
  };
}

const PROTOCOL_SCHEMES: Readonly<Record<FactoryPlaybackProtocol, readonly string[]>> = {
  hls: ['https:'],
  llhls: ['https:'],
  flv: ['https:'],
  rtmp: ['rtmp:', 'rtmps:'],
  ezopen: ['ezopen:'],
};

function isProtocol(value: unknown): value is FactoryPlaybackProtocol {
  return typeof value === 'string' && (FACTORY_LIVE_PROTOCOLS as readonly string[]).includes(value);
}

/** A playback address whose scheme fits the protocol, with a host and no user, password or fragment. */
export function isValidPlaybackUrl(text: unknown, protocol: FactoryPlaybackProtocol): boolean {
  if (typeof text !== 'string' || text.length === 0 || text.length > MAX_URL_LENGTH) return false;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (!PROTOCOL_SCHEMES[protocol].includes(url.protocol)) return false;
  // Non-special schemes keep "//host" as an opaque path on some engines; read the host from it.
  const host = url.host || (/^[a-z]+:\/\/([^/?#@]+)/i.exec(text)?.[1] ?? '');
  return host !== '' && url.username === '' && url.password === '' && !text.includes('#');
}

export function decodeFactoryLiveAddress(
  answer: unknown,
  requestedCameraId: string,
  now: number,
): FactoryLiveAddress {
  const address = checkEnvelope(answer, '工厂直播地址格式无效');
  const camera = address.camera;
  if (!isJsonObject(camera)) throw badResponse('camera 无效');
  const id = boundedText(camera.id, 1, 256);
  if (id === null || id.toLowerCase() !== requestedCameraId.trim().toLowerCase()) {
    throw badResponse('直播地址与请求的摄像头不一致');
  }
  const title = typeof camera.title === 'string' ? camera.title.trim() : null;
  const cameraNo = channelNumber(camera.cameraNo);
  if (title === null || cameraNo === null || typeof camera.isDefault !== 'boolean') {
    throw badResponse('camera 无效');
  }
  const playback = address.playback;
  if (!isJsonObject(playback)) throw badResponse('playback 无效');
  if (!isProtocol(playback.protocol)) throw badResponse('直播播放协议无效');
  const protocol = playback.protocol;
  let expiresAt: number | undefined;
  if (playback.expiresAt !== undefined && playback.expiresAt !== null) {
    const time = isoTime(playback.expiresAt);
    if (time === null) throw badResponse('playback 无效');
    if (time <= now) throw fail('token_expired', '直播播放地址已过期');
    expiresAt = time;
  }
  if (!isValidPlaybackUrl(playback.url, protocol)) throw badResponse('直播播放地址无效');
  const codec = playback.codec === 'h264' || playback.codec === 'h265' ? playback.codec : undefined;
  const requestId = optionalRequestId(address.requestId);
  return {
    schemaVersion: 1,
    provider: 'ezviz',
    camera: { id, title, cameraNo, isDefault: camera.isDefault },
    playback: {
      protocol,
      url: playback.url as string,
      ...(codec === undefined ? {} : { codec }),
      ...(expiresAt === undefined ? {} : { expiresAt }),
    },
    ...(requestId === undefined ? {} : { requestId }),
  };
}

// ---- the application API client -------------------------------------------------------------

const invalidRequest = (message: string) => fail('invalid_request', message);

/** The address request's body, after its checks. */
export function addressRequestBody(request: FactoryLiveAddressRequest): JsonObject {
  const cameraId = request.cameraId.trim();
  if (cameraId.length < 1 || cameraId.length > 256) throw invalidRequest('摄像头标识无效');
  const protocol = request.protocol ?? 'hls';
  if (!isProtocol(protocol)) throw invalidRequest('直播播放协议无效');
  const quality = request.quality ?? 'fluent';
  if (!QUALITIES.includes(quality)) throw invalidRequest('直播清晰度无效');
  const expireSeconds = request.expireSeconds ?? 300;
  if (!Number.isInteger(expireSeconds) || expireSeconds < 30 || expireSeconds > 900) {
    throw invalidRequest('播放地址有效期必须在 30 到 900 秒之间');
  }
  return {
    schemaVersion: 1,
    cameraId,
    protocol,
    expireSeconds,
    quality,
    mute: request.mute ?? false,
  };
}

function validBearerToken(token: string | undefined): token is string {
  return (
    token !== undefined &&
    token.length >= 16 &&
    token.length <= 4096 &&
    !/\s/.test(token) &&
    !token.includes('$(') &&
    !hasControlCharacter(token)
  );
}

async function readJsonAnswer(
  response: Response,
  context: { signal: AbortSignal; timedOut: boolean },
  fallback: string,
  invalidJson: string,
): Promise<unknown> {
  let text: string;
  try {
    text = await readResponseText(response, ANSWER_BYTE_LIMIT);
  } catch (error) {
    throw mapNetworkError(error, context, fallback);
  }
  return parseJson(text, invalidJson);
}

/** The factory-live client; configuration failures throw at once ("invalid_configuration"). */
export function createFactoryLiveClient(config: FactoryLiveClientConfig): FactoryLiveClient {
  const base = validatedGatewayBaseUrl(config.gatewayBaseUrl, config.allowInsecureLocalhost);
  const endpoint = (leaf: string) => new URL(`app/v1/velmo/factory-live/${leaf}`, base).href;
  const timeoutMs = config.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  const now = config.now ?? Date.now;
  let send: FactoryLiveFetch;
  const extraHeaders: Record<string, string> = {};
  if (config.request !== undefined) {
    if (!validBearerToken(config.bearerToken)) {
      throw fail('invalid_configuration', '工厂直播认证配置无效');
    }
    send = config.request;
    extraHeaders.Authorization = `Bearer ${config.bearerToken}`;
  } else {
    send = authenticatedAppFetch;
  }

  async function post(leaf: string, body: JsonObject, signal?: AbortSignal): Promise<unknown> {
    const context = createRequestAbortContext(timeoutMs, signal);
    try {
      let response: Response;
      try {
        response = await send(endpoint(leaf), {
          method: 'POST',
          headers: {
            Accept: 'application/json',
            'Cache-Control': 'no-cache',
            'Content-Type': 'application/json',
            ...extraHeaders,
          },
          body: JSON.stringify(body),
          cache: 'no-store',
          credentials: 'omit',
          redirect: 'error',
          signal: context.signal,
        });
      } catch (error) {
        throw mapNetworkError(error, context, SERVICE_FALLBACK);
      }
      if (!response.ok) throw await gatewayHttpError(response, SERVICE_FALLBACK);
      return await readJsonAnswer(
        response,
        context,
        SERVICE_FALLBACK,
        '工厂直播服务返回了无效 JSON',
      );
    } finally {
      context.cleanup();
    }
  }

  return {
    async fetchSession(signal) {
      const answer = await post('session', { schemaVersion: 1 }, signal);
      return decodeFactoryLiveSession(answer, now());
    },
    async fetchAddress(request, signal) {
      const body = addressRequestBody(request);
      const answer = await post('address', body, signal);
      return decodeFactoryLiveAddress(answer, body.cameraId as string, now());
    },
  };
}

// ---- the vendor's own live-address call -----------------------------------------------------

export interface EzvizAddressOptions {
  readonly request?: FactoryLiveFetch;
  readonly signal?: AbortSignal;
}

function vendorCodeError(answer: JsonObject): ServiceError {
  const code =
    typeof answer.code === 'string' && answer.code !== '' ? answer.code : 'provider_error';
  const message =
    typeof answer.msg === 'string' && answer.msg.trim() !== ''
      ? answer.msg.trim()
      : '萤石直播地址获取失败';
  return fail(code, message, code !== '10002');
}

/** Asks the vendor's open API for an HLS address of one camera, with the session's access token. */
export async function fetchEzvizHlsAddress(
  camera: Pick<FactoryCamera, 'id' | 'title' | 'deviceSerial' | 'cameraNo' | 'isDefault'>,
  sdk: Pick<FactoryLiveSdkSession, 'accessToken'>,
  options: EzvizAddressOptions = {},
): Promise<FactoryLiveAddress> {
  const accessToken = credentialText(sdk.accessToken, 4096);
  if (accessToken === null) throw badResponse('萤石 AccessToken 无效');
  const deviceSerial = credentialText(camera.deviceSerial, 256);
  if (deviceSerial === null) throw badResponse('萤石设备序列号 无效');
  const channel = channelNumber(camera.cameraNo);
  if (channel === null) throw invalidRequest('摄像头通道无效');

  const form = new URLSearchParams({
    accessToken,
    deviceSerial,
    channelNo: String(channel),
    protocol: '2',
    quality: '1',
    supportH265: '1',
    expireTime: '300',
  });
  const send = options.request ?? nativeAwareFetch;
  const context = createRequestAbortContext(DEFAULT_TIMEOUT_MS, options.signal);
  try {
    let response: Response;
    try {
      response = await send(EZVIZ_LIVE_ADDRESS_URL, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/x-www-form-urlencoded;charset=UTF-8',
          Accept: 'application/json',
          'Cache-Control': 'no-cache',
        },
        body: form.toString(),
        credentials: 'omit',
        referrerPolicy: 'no-referrer',
        redirect: 'error',
        signal: context.signal,
      });
    } catch (error) {
      throw mapNetworkError(error, context, VENDOR_FALLBACK);
    }
    if (!response.ok) throw await gatewayHttpError(response, VENDOR_FALLBACK);
    const answer = await readJsonAnswer(
      response,
      context,
      VENDOR_FALLBACK,
      '萤石直播地址响应格式无效',
    );
    if (!isJsonObject(answer) || typeof answer.code !== 'string') {
      throw badResponse('萤石直播地址响应格式无效');
    }
    if (answer.code !== '200') throw vendorCodeError(answer);
    const data = answer.data;
    if (!isJsonObject(data) || !isValidPlaybackUrl(data.url, 'hls')) {
      throw badResponse('萤石直播地址响应缺少播放信息');
    }
    const providerExpireAt =
      typeof data.expireTime === 'string' || typeof data.expireTime === 'number'
        ? String(data.expireTime)
        : undefined;
    return {
      schemaVersion: 1,
      provider: 'ezviz',
      camera: {
        id: camera.id,
        title: camera.title,
        cameraNo: channel,
        isDefault: camera.isDefault,
      },
      playback: {
        protocol: 'hls',
        url: data.url as string,
        codec: 'h265',
        ...(providerExpireAt === undefined ? {} : { providerExpireAt }),
      },
    };
  } finally {
    context.cleanup();
  }
}

// ---- camera rules ---------------------------------------------------------------------------

/** Channels 1, 3 and 6, in that order, each the first camera with that channel; no others. */
export function selectFactoryShowcaseCameras(cameras: readonly FactoryCamera[]): FactoryCamera[] {
  return SHOWCASE_CHANNELS.flatMap((channel) => {
    const camera = cameras.find((candidate) => candidate.cameraNo === channel);
    return camera === undefined ? [] : [camera];
  });
}

/** The remembered camera, else the default one, else the first online one, else the first. */
export function selectPreferredFactoryCamera(
  cameras: readonly FactoryCamera[],
  rememberedId: string | null,
  defaultCameraId?: string,
): FactoryCamera | null {
  const key = (id: string) => id.trim().toLowerCase();
  const byId = (id: string | null | undefined) =>
    id === null || id === undefined
      ? undefined
      : cameras.find((camera) => key(camera.id) === key(id));
  return (
    byId(rememberedId) ??
    byId(defaultCameraId) ??
    cameras.find((camera) => camera.isOnline) ??
    cameras[0] ??
    null
  );
}

/**
 * How long until the next session: the earlier of `refreshAfter` and 30 s before expiry, at least
 * one second. `dueStreak` counts the sessions in a row that were already due when they arrived
 * (this one included); from the second on the wait doubles (up to a minute), so a server that only hands out nearly spent
 * sessions, or a clock running ahead, does not cause a renewal every second.
 */
export function factoryLiveRefreshDelayMs(
  sdk: Pick<FactoryLiveSdkSession, 'expiresAt' | 'refreshAfter'>,
  now: number,
  dueStreak = 0,
): number {
  const target = Math.min(sdk.refreshAfter, sdk.expiresAt - EXPIRY_MARGIN_MS);
  const delay = Math.max(target - now, MIN_RENEWAL_DELAY_MS);
  if (dueStreak <= 0) return delay;
  const backoff = MIN_RENEWAL_DELAY_MS * 2 ** Math.min(dueStreak - 1, 16);
  return Math.max(delay, Math.min(backoff, MAX_RENEWAL_BACKOFF_MS));
}

/** Whether a session was already due for renewal when it arrived. */
export function isSessionDue(
  sdk: Pick<FactoryLiveSdkSession, 'expiresAt' | 'refreshAfter'>,
  now: number,
): boolean {
  return Math.min(sdk.refreshAfter, sdk.expiresAt - EXPIRY_MARGIN_MS) - now <= MIN_RENEWAL_DELAY_MS;
}

export function factoryCameraDisplayName(camera: Pick<FactoryCamera, 'cameraNo'>): string {
  return `视频${camera.cameraNo}`;
}

/** The camera's live address in the vendor's own scheme. */
export function ezopenLiveUrl(camera: Pick<FactoryCamera, 'deviceSerial' | 'cameraNo'>): string {
  return `ezopen://${EZVIZ_OPEN_HOST}/${encodeURIComponent(camera.deviceSerial)}/${camera.cameraNo}.live`;
}
