import { describe, expect, it, vi } from 'vitest';

import { ServiceError } from './errors';
import {
  createFactoryLiveClient,
  decodeFactoryLiveAddress,
  decodeFactoryLiveSession,
  ezopenLiveUrl,
  factoryCameraDisplayName,
  factoryLiveRefreshDelayMs,
  fetchEzvizHlsAddress,
  isSessionDue,
  selectFactoryShowcaseCameras,
  selectPreferredFactoryCamera,
  type FactoryCamera,
} from './factoryLive';

const NOW = Date.parse('2026-12-01T08:00:00Z');
const iso = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();
const TOKEN = 'at.0123456789abcdef';
type Send = (url: string, init: RequestInit) => Promise<Response>;

const camera = (cameraNo: number, extra: Record<string, unknown> = {}) => ({
  id: `cam-${cameraNo}`,
  deviceSerial: 'F90871234',
  cameraNo,
  ...extra,
});

const session = (patch: Record<string, unknown> = {}, sdk: Record<string, unknown> = {}) => ({
  schemaVersion: 1,
  provider: 'EZVIZ',
  sdk: {
    appKey: 'app-key',
    accessToken: TOKEN,
    expiresAt: iso(3_600_000),
    refreshAfter: iso(3_000_000),
    ...sdk,
  },
  cameras: [camera(1, { isDefault: true }), camera(3), camera(6)],
  requestId: 'fl-1',
  ...patch,
});

function rejection(run: () => unknown): { code: string; message: string } {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(ServiceError);
    return { code: (error as ServiceError).code, message: (error as ServiceError).message };
  }
  throw new Error('expected a rejection');
}

describe('decodeFactoryLiveSession', () => {
  it('decodes cameras with their defaults and keeps refreshAfter within expiresAt', () => {
    const decoded = decodeFactoryLiveSession(
      session(
        {
          cameras: [
            camera(1, { title: '  板件开料区 ', status: ' OFFLINE ', encryption: 'On' }),
            camera(3, { isDefault: 'true' }),
            camera(6, { isDefault: true }),
          ],
        },
        { refreshAfter: iso(7_200_000) },
      ),
      NOW,
    );
    expect(decoded.sdk.refreshAfter).toBe(decoded.sdk.expiresAt);
    expect(decoded.defaultCameraId).toBe('cam-6');
    expect(decoded.cameras[0]).toMatchObject({
      title: '板件开料区',
      status: 'offline',
      isOnline: false,
      isEncrypted: true,
      deviceName: '维尔墨工厂',
    });
    expect(decoded.cameras[1]).toMatchObject({
      title: '工厂监控 · 通道 3',
      status: 'unknown',
      isOnline: true,
      isEncrypted: false,
      isDefault: false,
    });
  });

  it('skips cameras that break a rule and ids already seen in another case', () => {
    const decoded = decodeFactoryLiveSession(
      session({
        cameras: [
          camera(1, { id: 'Cam-A' }),
          camera(2, { id: 'cam-a' }),
          camera(3, { id: '   ' }),
          camera(0),
          camera(257),
          camera(4, { deviceSerial: '' }),
          'not a camera',
          camera(6),
        ],
      }),
      NOW,
    );
    expect(decoded.cameras.map((entry) => `${entry.id}/${entry.cameraNo}`)).toEqual([
      'Cam-A/1',
      'cam-6/6',
    ]);
  });

  it.each([
    ['not an object', [], 'bad_response', '工厂直播会话格式无效'],
    ['schema 2', session({ schemaVersion: 2 }), 'unsupported_schema', '工厂直播接口版本不受支持'],
    [
      'schema "1"',
      session({ schemaVersion: '1' }),
      'unsupported_schema',
      '工厂直播接口版本不受支持',
    ],
    ['another provider', session({ provider: 'hik' }), 'bad_response', '工厂直播服务商无效'],
    ['no sdk', session({ sdk: null }), 'bad_response', 'sdk 无效'],
    ['bad date', session({}, { expiresAt: 'soon' }), 'bad_response', 'sdk 无效'],
    [
      'expiring in 20 s',
      session({}, { expiresAt: iso(20_000) }),
      'token_expired',
      '工厂直播凭证已过期',
    ],
    [
      'expiring in 30 s',
      session({}, { expiresAt: iso(30_000) }),
      'token_expired',
      '工厂直播凭证已过期',
    ],
    ['cameras not a list', session({ cameras: {} }), 'bad_response', 'cameras 无效'],
    ['empty app key', session({}, { appKey: '  ' }), 'bad_response', '萤石 AppKey 无效'],
    [
      'app key too long',
      session({}, { appKey: 'k'.repeat(257) }),
      'bad_response',
      '萤石 AppKey 无效',
    ],
    [
      'token with $(',
      session({}, { accessToken: 'at.$(reboot)' }),
      'bad_response',
      '萤石 AccessToken 无效',
    ],
    [
      'token with a control character',
      session({}, { accessToken: 'at.\u0007x' }),
      'bad_response',
      '萤石 AccessToken 无效',
    ],
  ])('refuses a session with %s', (_name, value, code, message) => {
    expect(rejection(() => decodeFactoryLiveSession(value, NOW))).toEqual({ code, message });
  });
});

const address = (patch: Record<string, unknown> = {}, playback: Record<string, unknown> = {}) => ({
  schemaVersion: 1,
  provider: 'ezviz',
  camera: { id: 'CAM-3', title: '五金装配区', cameraNo: 3, isDefault: false },
  playback: {
    protocol: 'hls',
    url: 'https://hls.ys7cloud.test/openlive/F90871234_3_2.m3u8',
    codec: 'H264',
    expiresAt: iso(300_000),
    ...playback,
  },
  ...patch,
});

describe('decodeFactoryLiveAddress', () => {
  it('accepts the requested camera in another case and drops an unknown codec', () => {
    const decoded = decodeFactoryLiveAddress(address(), ' cam-3 ', NOW);
    expect(decoded.camera).toEqual({
      id: 'CAM-3',
      title: '五金装配区',
      cameraNo: 3,
      isDefault: false,
    });
    expect(decoded.playback.codec).toBeUndefined();
    expect(decoded.playback.expiresAt).toBe(NOW + 300_000);
  });

  it.each([
    ['rtmp', 'rtmps://live.ys7.test/app/stream'],
    ['ezopen', 'ezopen://open.ys7.test/F90871234/3.live'],
    ['flv', 'https://flv.ys7.test/live/3.flv'],
  ])('accepts a %s address in its own scheme', (protocol, url) => {
    expect(
      decodeFactoryLiveAddress(address({}, { protocol, url }), 'cam-3', NOW).playback.url,
    ).toBe(url);
  });

  it.each([
    [
      'another camera',
      address({ camera: { id: 'cam-6', title: '', cameraNo: 6, isDefault: false } }),
      '直播地址与请求的摄像头不一致',
    ],
    [
      'a camera without isDefault',
      address({ camera: { id: 'cam-3', title: 'x', cameraNo: 3 } }),
      'camera 无效',
    ],
    ['no playback', address({ playback: 'x' }), 'playback 无效'],
    ['an unknown protocol', address({}, { protocol: 'webrtc' }), '直播播放协议无效'],
    ['an expired address', address({}, { expiresAt: iso(-1) }), '直播播放地址已过期'],
    ['http for hls', address({}, { url: 'http://hls.ys7cloud.test/a.m3u8' }), '直播播放地址无效'],
    ['https for rtmp', address({}, { protocol: 'rtmp' }), '直播播放地址无效'],
    [
      'a user in the address',
      address({}, { url: 'https://u:p@hls.ys7cloud.test/a.m3u8' }),
      '直播播放地址无效',
    ],
    ['a fragment', address({}, { url: 'https://hls.ys7cloud.test/a.m3u8#x' }), '直播播放地址无效'],
    [
      'an overlong address',
      address({}, { url: `https://hls.ys7cloud.test/${'a'.repeat(16_400)}` }),
      '直播播放地址无效',
    ],
  ])('refuses %s', (_name, value, message) => {
    expect(rejection(() => decodeFactoryLiveAddress(value, 'cam-3', NOW)).message).toBe(message);
  });
});

const jsonResponse = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

describe('createFactoryLiveClient', () => {
  const config = (request: Send = vi.fn<Send>(async () => jsonResponse(session()))) => ({
    gatewayBaseUrl: 'https://api.velmo.test/base',
    request,
    bearerToken: 'token-0123456789abcdef',
    now: () => NOW,
  });

  it('posts the session request below the base address with the bearer token', async () => {
    const request = vi.fn<Send>(async () => jsonResponse(session()));
    const decoded = await createFactoryLiveClient(config(request)).fetchSession();
    expect(decoded.cameras).toHaveLength(3);
    const [url, init] = request.mock.calls[0];
    expect(url).toBe('https://api.velmo.test/base/app/v1/velmo/factory-live/session');
    expect(init).toMatchObject({
      method: 'POST',
      body: '{"schemaVersion":1}',
      redirect: 'error',
      credentials: 'omit',
    });
    expect(init.headers).toMatchObject({
      Authorization: 'Bearer token-0123456789abcdef',
      'Cache-Control': 'no-cache',
    });
  });

  it('sends the address request with its defaults and checks the answer against the camera', async () => {
    const request = vi.fn<Send>(async () => jsonResponse(address()));
    await createFactoryLiveClient(config(request)).fetchAddress({ cameraId: '  CAM-3 ' });
    expect(JSON.parse(request.mock.calls[0][1].body as string)).toEqual({
      schemaVersion: 1,
      cameraId: 'CAM-3',
      protocol: 'hls',
      expireSeconds: 300,
      quality: 'fluent',
      mute: false,
    });
  });

  it.each([
    [{ cameraId: ' ' }, '摄像头标识无效'],
    [{ cameraId: 'c', protocol: 'dash' }, '直播播放协议无效'],
    [{ cameraId: 'c', quality: 'uhd' }, '直播清晰度无效'],
    [{ cameraId: 'c', expireSeconds: 29 }, '播放地址有效期必须在 30 到 900 秒之间'],
    [{ cameraId: 'c', expireSeconds: 901 }, '播放地址有效期必须在 30 到 900 秒之间'],
    [{ cameraId: 'c', expireSeconds: 60.5 }, '播放地址有效期必须在 30 到 900 秒之间'],
  ])('refuses the address request %j before sending it', async (request, message) => {
    const send = vi.fn();
    const client = createFactoryLiveClient(config(send));
    await expect(client.fetchAddress(request as never)).rejects.toMatchObject({
      code: 'invalid_request',
      message,
    });
    expect(send).not.toHaveBeenCalled();
  });

  it.each([
    ['a short bearer token', { bearerToken: 'short' }, '工厂直播认证配置无效'],
    [
      'a bearer token with a blank',
      { bearerToken: 'token 0123456789abcdef' },
      '工厂直播认证配置无效',
    ],
    ['a plain-http gateway', { gatewayBaseUrl: 'http://api.velmo.test/' }, '网关地址无效'],
  ])('refuses %s', (_name, patch, message) => {
    expect(() => createFactoryLiveClient({ ...config(), ...patch })).toThrow(message);
  });

  it('maps a server error and a body that is not JSON', async () => {
    const failing = createFactoryLiveClient(
      config(
        vi.fn(async () =>
          jsonResponse({ code: 'forbidden', message: '当前账号没有查看工厂直播的权限' }, 403),
        ),
      ),
    );
    await expect(failing.fetchSession()).rejects.toMatchObject({
      status: 403,
      message: '当前账号没有查看工厂直播的权限',
    });
    const garbled = createFactoryLiveClient(config(vi.fn(async () => new Response('<html>'))));
    await expect(garbled.fetchSession()).rejects.toMatchObject({
      message: '工厂直播服务返回了无效 JSON',
    });
  });
});

describe('fetchEzvizHlsAddress', () => {
  const device = {
    id: 'cam-3',
    title: '五金装配区',
    deviceSerial: 'F90871234',
    cameraNo: 3,
    isDefault: false,
  };
  const answer = (body: unknown, status = 200) =>
    vi.fn<Send>(async () => jsonResponse(body, status));

  it('posts the form to the open API and gives an HLS address', async () => {
    const request = answer({
      code: '200',
      data: { url: 'https://hls.ys7cloud.test/openlive/a.m3u8', expireTime: '2026-12-01 08:05:00' },
    });
    const result = await fetchEzvizHlsAddress(device, { accessToken: TOKEN }, { request });
    expect(result.playback).toEqual({
      protocol: 'hls',
      url: 'https://hls.ys7cloud.test/openlive/a.m3u8',
      codec: 'h265',
      providerExpireAt: '2026-12-01 08:05:00',
    });
    const [url, init] = request.mock.calls[0];
    expect(url).toBe('https://open.ys7.test/api/lapp/v2/live/address/get');
    expect(Object.fromEntries(new URLSearchParams(init.body as string))).toEqual({
      accessToken: TOKEN,
      deviceSerial: 'F90871234',
      channelNo: '3',
      protocol: '2',
      quality: '1',
      supportH265: '1',
      expireTime: '300',
    });
    expect(init).toMatchObject({
      referrerPolicy: 'no-referrer',
      credentials: 'omit',
      redirect: 'error',
    });
  });

  it.each([
    [
      'a vendor error',
      { code: '20007', msg: '设备不在线' },
      { code: '20007', message: '设备不在线', retryable: true },
    ],
    [
      'a bad token',
      { code: '10002', msg: '' },
      { code: '10002', message: '萤石直播地址获取失败', retryable: false },
    ],
    ['no code', { data: {} }, { message: '萤石直播地址响应格式无效' }],
    ['no data', { code: '200' }, { message: '萤石直播地址响应缺少播放信息' }],
    [
      'a plain-http address',
      { code: '200', data: { url: 'http://hls.ys7cloud.test/a.m3u8' } },
      { message: '萤石直播地址响应缺少播放信息' },
    ],
  ])('fails on %s', async (_name, body, expected) => {
    await expect(
      fetchEzvizHlsAddress(device, { accessToken: TOKEN }, { request: answer(body) }),
    ).rejects.toMatchObject(expected);
  });

  it.each([
    [{ accessToken: ' ' }, device, '萤石 AccessToken 无效'],
    [{ accessToken: TOKEN }, { ...device, deviceSerial: 'F9$(x)' }, '萤石设备序列号 无效'],
    [{ accessToken: TOKEN }, { ...device, cameraNo: 0 }, '摄像头通道无效'],
  ])('checks its arguments before any request', async (sdk, target, message) => {
    const request = vi.fn();
    await expect(fetchEzvizHlsAddress(target, sdk, { request })).rejects.toMatchObject({ message });
    expect(request).not.toHaveBeenCalled();
  });
});

const cam = (id: string, cameraNo: number, patch: Partial<FactoryCamera> = {}): FactoryCamera => ({
  id,
  deviceSerial: 'F90871234',
  cameraNo,
  title: '',
  deviceName: '',
  status: 'online',
  encryption: 'none',
  isOnline: true,
  isEncrypted: false,
  isDefault: false,
  ...patch,
});

describe('camera choice', () => {
  it('shows channels 1, 3 and 6 only, in that order, the first camera of each', () => {
    const cameras = [cam('c7', 7), cam('c6', 6), cam('c3', 3), cam('c2', 2), cam('c3b', 3)];
    expect(selectFactoryShowcaseCameras(cameras).map((entry) => entry.id)).toEqual(['c3', 'c6']);
  });

  const cameras = [cam('c1', 1, { isOnline: false }), cam('c3', 3), cam('c6', 6)];
  it.each([
    ['the remembered one, compared trimmed and lower-cased', ' C6 ', 'c3', 'c6'],
    ['the default when the remembered one is gone', 'c9', 'c3', 'c3'],
    ['the first online camera without default', 'c9', undefined, 'c3'],
  ])('picks %s', (_name, remembered, defaultId, expected) => {
    expect(selectPreferredFactoryCamera(cameras, remembered, defaultId)?.id).toBe(expected);
  });

  it('falls back to the first camera when none is online, and to nothing without cameras', () => {
    const offline = cameras.map((entry) => ({ ...entry, isOnline: false }));
    expect(selectPreferredFactoryCamera(offline, null)?.id).toBe('c1');
    expect(selectPreferredFactoryCamera([], 'c1', 'c1')).toBeNull();
  });

  it('names cameras by channel and builds the vendor live address', () => {
    expect(factoryCameraDisplayName({ cameraNo: 6 })).toBe('视频6');
    expect(ezopenLiveUrl({ deviceSerial: 'F9 08/71', cameraNo: 3 })).toBe(
      'ezopen://open.ys7.test/F9%2008%2F71/3.live',
    );
  });
});

describe('factoryLiveRefreshDelayMs', () => {
  const sdk = (refreshAfter: number, expiresAt: number) => ({
    refreshAfter: NOW + refreshAfter,
    expiresAt: NOW + expiresAt,
  });

  it.each([
    ['refreshAfter when it comes first', sdk(600_000, 3_600_000), 0, 600_000],
    ['30 s before expiry when refreshAfter is later', sdk(7_200_000, 3_600_000), 0, 3_570_000],
    ['one second when already past', sdk(-5_000, 3_600_000), 0, 1_000],
    ['one second for the first due session in a row', sdk(-5_000, 40_000), 1, 1_000],
    ['twice as long for the second', sdk(-5_000, 40_000), 2, 2_000],
    ['sixteen seconds for the fifth', sdk(-5_000, 40_000), 5, 16_000],
    ['never more than a minute', sdk(-5_000, 40_000), 40, 60_000],
    [
      'the session own delay when it is longer than the back-off',
      sdk(90_000, 3_600_000),
      3,
      90_000,
    ],
  ])('waits %s', (_name, value, streak, expected) => {
    expect(factoryLiveRefreshDelayMs(value, NOW, streak)).toBe(expected);
  });

  it('calls a session due when its renewal time has come on arrival', () => {
    expect(isSessionDue(sdk(500, 3_600_000), NOW)).toBe(true);
    expect(isSessionDue(sdk(3_000_000, 31_000), NOW)).toBe(true);
    expect(isSessionDue(sdk(60_000, 3_600_000), NOW)).toBe(false);
  });
});
