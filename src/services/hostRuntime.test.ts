import { afterEach, describe, expect, it, vi } from 'vitest';

import { createRequestAbortContext, mapNetworkError, readResponseText } from './http';
import { DESKTOP_BRIDGE_MARKER, resetHostBridgeForTests } from './hostBridge';
import { fakeBridgeMarker } from './testing/fakeBridgeMarker';
import { hostRuntimeServices, installHostRuntime, REQUEST_CANCELLED } from './hostRuntime';
import { createRuntimeAdapter, installHostRuntimeServices, nativeAwareFetch } from './runtime';

type Call = { id: number; command: string; args: Record<string, unknown>; body?: ArrayBuffer };
type Answer = { value?: unknown; error?: string } | Promise<{ value?: unknown; error?: string }>;

/** Stands in for the host: `answer` decides every reply, which may be held back as a promise. */
function installFakeHost(answer: (call: Call) => Answer) {
  const channel = new MessageChannel();
  const calls: Call[] = [];
  channel.port1.onmessage = async (event: MessageEvent<Call>) => {
    calls.push(event.data);
    const reply = await answer(event.data);
    const transfer = reply.value instanceof ArrayBuffer ? [reply.value] : [];
    channel.port1.postMessage({ id: event.data.id, ...reply }, transfer);
  };
  (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER] = fakeBridgeMarker(channel.port2);
  installHostRuntime();
  return {
    calls,
    commands: () => calls.map((call) => call.command),
    close: () => channel.port1.close(),
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

function bytes(text: string): ArrayBuffer {
  return new TextEncoder().encode(text).buffer as ArrayBuffer;
}

/** A host HTTP client that answers one response, its body in the given chunks. */
function httpHost(
  head: { status: number; statusText?: string; headers?: [string, string][]; url: string },
  chunks: string[],
  options: { holdReadsAfter?: number } = {},
) {
  let reads = 0;
  let releaseHeld: (answer: { error: string }) => void = () => undefined;
  const host = installFakeHost((call) => {
    switch (call.command) {
      case 'plugin:http|fetch':
        return { value: 'request-1' };
      case 'plugin:http|fetch_send':
        return {
          value: { statusText: '', headers: [], ...head, rid: 'response-1' },
        };
      case 'plugin:http|fetch_read_body': {
        if (options.holdReadsAfter !== undefined && reads >= options.holdReadsAfter) {
          return new Promise((resolve) => (releaseHeld = resolve));
        }
        const chunk = chunks[reads++];
        return { value: chunk === undefined ? new ArrayBuffer(0) : bytes(chunk) };
      }
      case 'plugin:http|fetch_cancel':
        releaseHeld({ error: REQUEST_CANCELLED });
        return { value: null };
      default:
        return { value: null };
    }
  });
  return host;
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER];
  installHostRuntimeServices({});
  resetHostBridgeForTests();
});

describe('host fetch', () => {
  it('sends method, URL, headers and body, and streams the answer with the final URL', async () => {
    const host = httpHost(
      {
        status: 201,
        statusText: 'Created',
        headers: [
          ['Content-Type', 'application/json'],
          ['X-Trace', 'a'],
        ],
        url: 'http://127.0.0.1:4096/app/v1/velmo/final',
      },
      ['{"ok":', 'true}'],
    );
    const response = await nativeAwareFetch(new URL('http://127.0.0.1:4096/app/v1/velmo/start'), {
      method: 'post',
      headers: { Authorization: 'Bearer t' },
      body: 'payload',
    });
    expect(response.status).toBe(201);
    expect(response.statusText).toBe('Created');
    expect(response.headers.get('content-type')).toBe('application/json');
    expect(response.url).toBe('http://127.0.0.1:4096/app/v1/velmo/final');
    expect(response.redirected).toBe(true);
    expect(await response.json()).toEqual({ ok: true });

    const fetchCall = host.calls[0];
    expect(fetchCall.command).toBe('plugin:http|fetch');
    expect(fetchCall.args).toEqual({
      method: 'POST',
      url: 'http://127.0.0.1:4096/app/v1/velmo/start',
      headers: [
        ['authorization', 'Bearer t'],
        ['content-type', 'text/plain;charset=UTF-8'],
      ],
    });
    expect(new TextDecoder().decode(fetchCall.body)).toBe('payload');
    expect(host.calls.filter((c) => c.command === 'plugin:http|fetch_read_body')).toHaveLength(3);
    expect(host.calls.slice(1).every((c) => c.args.rid !== undefined)).toBe(true);
    host.close();
  });

  it('sends a GET without a body and answers a 204 with no body, releasing it', async () => {
    const host = httpHost({ status: 204, url: 'http://127.0.0.1:4096/app/v1/velmo/x' }, []);
    const response = await nativeAwareFetch('http://127.0.0.1:4096/app/v1/velmo/x');
    expect(response.body).toBeNull();
    expect(response.redirected).toBe(false);
    expect(host.calls[0].body).toBeUndefined();
    await vi.waitFor(() => expect(host.commands()).toContain('plugin:http|fetch_cancel_body'));
    host.close();
  });

  it('rejects with the host error, as the platform fetch rejects network errors', async () => {
    const host = installFakeHost(() => ({
      error: "URL not allowed by the HTTP client's allow-list: https://evil.test/",
    }));
    const failure = nativeAwareFetch('https://evil.test/');
    await expect(failure).rejects.toBeInstanceOf(TypeError);
    await expect(failure).rejects.toThrow(/^URL not allowed by the HTTP client's allow-list/);
    host.close();
  });

  it('cancels a request whose caller aborts before the head; the caller sees "aborted"', async () => {
    let releaseSend: (answer: { error: string }) => void = () => undefined;
    const host = installFakeHost((call) => {
      if (call.command === 'plugin:http|fetch') return { value: 'request-1' };
      if (call.command === 'plugin:http|fetch_send') {
        return new Promise((resolve) => (releaseSend = resolve));
      }
      if (call.command === 'plugin:http|fetch_cancel') releaseSend({ error: REQUEST_CANCELLED });
      return { value: null };
    });
    const caller = new AbortController();
    const context = createRequestAbortContext(60_000, caller.signal);
    const failure = nativeAwareFetch('http://127.0.0.1:4096/app/v1/velmo/slow', {
      signal: context.signal,
    });
    while (!host.commands().includes('plugin:http|fetch_send')) await tick();
    caller.abort();
    const error = await failure.catch((reason: unknown) => reason);
    expect(error).toBeInstanceOf(TypeError);
    expect((error as Error).message).toBe(REQUEST_CANCELLED);
    expect(host.calls.find((c) => c.command === 'plugin:http|fetch_cancel')?.args).toEqual({
      rid: 'request-1',
    });
    expect(mapNetworkError(error, context, '网络不可用').code).toBe('aborted');
    context.cleanup();
    host.close();
  });

  it('never starts a request whose signal has already fired', async () => {
    const host = installFakeHost(() => ({ value: 'request-1' }));
    const failure = nativeAwareFetch('http://127.0.0.1:4096/app/v1/velmo/x', {
      signal: AbortSignal.abort(),
    });
    await expect(failure).rejects.toThrow(REQUEST_CANCELLED);
    expect(host.calls).toEqual([]);
    host.close();
  });

  it('an abort during the body errors the stream with "Request cancelled"', async () => {
    const host = httpHost({ status: 200, url: 'http://127.0.0.1:4096/app/v1/velmo/big' }, ['a'], {
      holdReadsAfter: 1,
    });
    const caller = new AbortController();
    const response = await nativeAwareFetch('http://127.0.0.1:4096/app/v1/velmo/big', {
      signal: caller.signal,
    });
    const reader = response.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('a');
    const next = reader.read();
    caller.abort();
    await expect(next).rejects.toThrow(REQUEST_CANCELLED);
    await vi.waitFor(() => expect(host.commands()).toContain('plugin:http|fetch_cancel'));
    host.close();
  });

  it('hands body cancellation to the host', async () => {
    const host = httpHost({ status: 200, url: 'http://127.0.0.1:4096/app/v1/velmo/big' }, [
      'a',
      'b',
    ]);
    const response = await nativeAwareFetch('http://127.0.0.1:4096/app/v1/velmo/big');
    await response.body!.cancel();
    expect(host.calls.at(-1)).toMatchObject({
      command: 'plugin:http|fetch_cancel_body',
      args: { rid: 'response-1' },
    });
    host.close();
  });

  it('a body read through readResponseText arrives whole across chunks', async () => {
    const host = httpHost({ status: 200, url: 'http://127.0.0.1:4096/app/v1/velmo/t' }, [
      '维尔',
      '墨',
    ]);
    const response = await nativeAwareFetch('http://127.0.0.1:4096/app/v1/velmo/t');
    await expect(readResponseText(response, 1024)).resolves.toBe('维尔墨');
    host.close();
  });
});

describe('native cache store', () => {
  /** A host store over a map, with every call recorded. */
  function storeHost(options: { failLoad?: boolean; failSave?: boolean } = {}) {
    const entries = new Map<string, unknown>([['velmo.desktop:old', 42]]);
    return installFakeHost((call) => {
      const key = call.args.key as string;
      switch (call.command) {
        case 'plugin:store|load':
          return options.failLoad ? { error: 'store unreadable' } : { value: null };
        case 'plugin:store|get':
          return { value: { value: entries.get(key) ?? null, exists: entries.has(key) } };
        case 'plugin:store|set':
          entries.set(key, call.args.value);
          return { value: null };
        case 'plugin:store|delete':
          return { value: entries.delete(key) };
        case 'plugin:store|save':
          return options.failSave ? { error: 'disk full' } : { value: null };
        default:
          return { error: `Command ${call.command} not found` };
      }
    });
  }

  it('loads the file without automatic saving and saves after every set and remove', async () => {
    const host = storeHost();
    const cache = await hostRuntimeServices.openCacheStore!('velmo-desktop-cache.json');
    await cache.set('catalog', '{"v":1}');
    await expect(cache.get('catalog')).resolves.toBe('{"v":1}');
    await cache.remove('catalog');
    await expect(cache.get('catalog')).resolves.toBeNull();
    // Values that are not strings are not the cache's.
    await expect(cache.get('old')).resolves.toBeNull();

    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:store|load', { path: 'velmo-desktop-cache.json', defaults: {}, autoSave: false }],
      [
        'plugin:store|set',
        { path: 'velmo-desktop-cache.json', key: 'velmo.desktop:catalog', value: '{"v":1}' },
      ],
      ['plugin:store|save', { path: 'velmo-desktop-cache.json' }],
      ['plugin:store|get', { path: 'velmo-desktop-cache.json', key: 'velmo.desktop:catalog' }],
      ['plugin:store|delete', { path: 'velmo-desktop-cache.json', key: 'velmo.desktop:catalog' }],
      ['plugin:store|save', { path: 'velmo-desktop-cache.json' }],
      ['plugin:store|get', { path: 'velmo-desktop-cache.json', key: 'velmo.desktop:catalog' }],
      ['plugin:store|get', { path: 'velmo-desktop-cache.json', key: 'velmo.desktop:old' }],
    ]);
    host.close();
  });

  it('reports a failed save as a cache write failure', async () => {
    const host = storeHost({ failSave: true });
    const cache = await hostRuntimeServices.openCacheStore!('velmo-desktop-cache.json');
    await expect(cache.set('a', 'b')).rejects.toMatchObject({
      code: 'service_unavailable',
      message: '无法写入本地缓存',
    });
    host.close();
  });

  it("is the runtime adapter's cache in the host, and a store that cannot load falls back", async () => {
    const host = storeHost();
    await createRuntimeAdapter().cache.set('k', 'v');
    expect(host.commands()).toEqual(['plugin:store|load', 'plugin:store|set', 'plugin:store|save']);
    host.close();
    resetHostBridgeForTests();

    const failing = storeHost({ failLoad: true });
    const adapter = createRuntimeAdapter();
    await adapter.cache.set('k', 'v');
    await expect(adapter.cache.get('k')).resolves.toBe('v');
    expect(failing.commands()).toEqual(['plugin:store|load']);
    failing.close();
  });
});

describe('malformed host replies', () => {
  const url = 'http://127.0.0.1:4096/app/v1/velmo/x';
  const head = { status: 200, statusText: 'OK', headers: [], url, rid: 'response-1' };
  const network = { code: 'bad_response', message: '桌面端网络组件返回了无效数据' };

  /** A host whose HTTP replies are the good ones except the one `reply` overrides. */
  function hostReplying(command: string, reply: unknown) {
    return installFakeHost((call) => {
      if (call.command === command) return { value: reply };
      if (call.command === 'plugin:http|fetch') return { value: 'request-1' };
      if (call.command === 'plugin:http|fetch_send') return { value: head };
      if (call.command === 'plugin:http|fetch_read_body') return { value: new ArrayBuffer(0) };
      return { value: null };
    });
  }

  it.each([
    ['a request handle that is a number', 'plugin:http|fetch', 7],
    ['a head without a status', 'plugin:http|fetch_send', { ...head, status: undefined }],
    ['a status the platform cannot represent', 'plugin:http|fetch_send', { ...head, status: 42 }],
    ['headers that are not pairs', 'plugin:http|fetch_send', { ...head, headers: ['a: b'] }],
    ['a head that is a text', 'plugin:http|fetch_send', 'HTTP/1.1 200 OK'],
  ])('%s fails the request as "bad_response"', async (_case, command, reply) => {
    const host = hostReplying(command, reply);
    await expect(nativeAwareFetch(url)).rejects.toMatchObject(network);
    if (command === 'plugin:http|fetch_send') {
      await vi.waitFor(() => expect(host.commands()).toContain('plugin:http|fetch_cancel'));
    }
    host.close();
  });

  it('a body chunk that is not bytes errors the body and releases it', async () => {
    // What a message handler makes of a typed array: an object with numbered members.
    const host = hostReplying('plugin:http|fetch_read_body', { 0: 123, 1: 125 });
    const response = await nativeAwareFetch(url);
    await expect(response.text()).rejects.toMatchObject(network);
    await vi.waitFor(() => expect(host.commands()).toContain('plugin:http|fetch_cancel_body'));
    host.close();
  });

  it.each([
    ['a bare value', 'value'],
    ['an entry without its flag', { value: 'v' }],
  ])('a store entry that is %s fails the read', async (_case, reply) => {
    const host = installFakeHost((call) =>
      call.command === 'plugin:store|get' ? { value: reply } : { value: null },
    );
    const cache = await hostRuntimeServices.openCacheStore!('velmo-desktop-cache.json');
    await expect(cache.get('k')).rejects.toMatchObject({
      code: 'bad_response',
      message: '桌面端本地存储返回了无效数据',
    });
    host.close();
  });
});
