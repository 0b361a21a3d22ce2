/**
 * The desktop host's half of `runtime`: the host's HTTP client behind `nativeAwareFetch`, its
 * key-value store file behind the native cache, and its URL opener. Installed once at start when
 * the page runs inside the host.
 *
 * HTTP protocol ("plugin:http|*"): `fetch` checks the request against the host's allow-list and
 * answers a request handle; `fetch_send` waits for the final response head (redirects followed by
 * the host) and answers status, status text, headers, final URL and a body handle;
 * `fetch_read_body` answers the bytes received since the last read, and an empty answer once the
 * body has ended; `fetch_cancel` ends the request at any point (waiting calls then fail with
 * "Request cancelled"); `fetch_cancel_body` ends and releases the body.
 */
import { ServiceError } from './errors';
import { invoke, isDesktopBridgePresent } from './hostBridge';
import {
  HOST_REPLY_MESSAGES,
  HttpBodyChunk,
  HttpRequestHandle,
  HttpResponseHead,
  hostReply,
  StoreEntry,
} from './hostReplies';
import {
  CACHE_KEY_PREFIX,
  installHostRuntimeServices,
  type CacheAdapter,
  type HostRuntimeServices,
} from './runtime';

/** The error text of a request that its caller cancelled. */
export const REQUEST_CANCELLED = 'Request cancelled';

/** Statuses whose responses never carry a body. */
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

/** Host failures reach the caller as the platform fetch reports network errors. */
function hostFailure(reason: unknown): TypeError {
  return new TypeError(typeof reason === 'string' ? reason : String(reason));
}

function responseHeaders(pairs: HttpResponseHead['headers']): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // A header the platform cannot represent (non-Latin-1 bytes) is left out, as a browser would.
    }
  }
  return headers;
}

/** Sends one request through the host's HTTP client; the body streams chunk by chunk. */
async function hostFetch(input: string | Request, init?: RequestInit): Promise<Response> {
  const request = new Request(input, init);
  const signal = init?.signal ?? (input instanceof Request ? input.signal : null);
  if (signal?.aborted) throw hostFailure(REQUEST_CANCELLED);

  const hasBody = request.method !== 'GET' && request.method !== 'HEAD' && request.body !== null;
  const body = hasBody ? await request.arrayBuffer() : undefined;
  const args = { method: request.method, url: request.url, headers: [...request.headers] };
  let handle: unknown;
  try {
    handle = await invoke('plugin:http|fetch', args, body);
  } catch (reason) {
    throw hostFailure(reason);
  }
  const rid = hostReply(HttpRequestHandle, handle, HOST_REPLY_MESSAGES.http);

  let bodyController: ReadableStreamDefaultController<Uint8Array> | null = null;
  let settled = false;
  const onAbort = () => {
    void invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
    if (bodyController !== null && !settled) {
      settled = true;
      bodyController.error(hostFailure(REQUEST_CANCELLED));
    }
  };
  const finish = () => {
    settled = true;
    signal?.removeEventListener('abort', onAbort);
  };
  signal?.addEventListener('abort', onAbort);
  if (signal?.aborted) onAbort();

  let head: HttpResponseHead;
  try {
    const reply = await invoke('plugin:http|fetch_send', { rid });
    head = hostReply(HttpResponseHead, reply, HOST_REPLY_MESSAGES.http);
  } catch (reason) {
    finish();
    if (reason instanceof ServiceError) {
      void invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
      throw reason;
    }
    throw hostFailure(reason);
  }

  const bodyRid = head.rid;
  let stream: ReadableStream<Uint8Array> | null = null;
  if (request.method === 'HEAD' || NULL_BODY_STATUSES.has(head.status)) {
    finish();
    void invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => undefined);
  } else {
    stream = new ReadableStream<Uint8Array>({
      start(controller) {
        bodyController = controller;
        if (signal?.aborted) onAbort();
      },
      async pull(controller) {
        let chunk: ArrayBuffer;
        try {
          const reply = await invoke('plugin:http|fetch_read_body', { rid: bodyRid });
          chunk = hostReply(HttpBodyChunk, reply, HOST_REPLY_MESSAGES.http);
        } catch (reason) {
          if (!settled) {
            controller.error(reason instanceof ServiceError ? reason : hostFailure(reason));
          }
          if (reason instanceof ServiceError) {
            void invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => undefined);
          }
          finish();
          return;
        }
        if (settled) return;
        if (chunk.byteLength === 0) {
          finish();
          controller.close();
          return;
        }
        controller.enqueue(new Uint8Array(chunk));
      },
      async cancel() {
        finish();
        await invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => undefined);
      },
    });
  }

  const response = new Response(stream, {
    status: head.status,
    statusText: head.statusText,
    headers: responseHeaders(head.headers),
  });
  // A constructed response has no address of its own; report where the host ended up.
  Object.defineProperties(response, {
    url: { value: head.url },
    redirected: { value: head.url !== request.url },
  });
  return response;
}

/** The host's key-value store file as a cache of strings, saved after every change. */
class NativeStoreCacheAdapter implements CacheAdapter {
  readonly #path: string;

  constructor(path: string) {
    this.#path = path;
  }

  async get(key: string): Promise<string | null> {
    let reply: unknown;
    try {
      reply = await invoke('plugin:store|get', { path: this.#path, key: CACHE_KEY_PREFIX + key });
    } catch (reason) {
      throw new ServiceError('service_unavailable', '桌面端本地存储组件不可用', { cause: reason });
    }
    const entry = hostReply(StoreEntry, reply, HOST_REPLY_MESSAGES.store);
    return typeof entry.value === 'string' ? entry.value : null;
  }

  async set(key: string, value: string): Promise<void> {
    await this.#change('plugin:store|set', { key: CACHE_KEY_PREFIX + key, value });
  }

  async remove(key: string): Promise<void> {
    await this.#change('plugin:store|delete', { key: CACHE_KEY_PREFIX + key });
  }

  async #change(operation: string, args: Record<string, unknown>): Promise<void> {
    try {
      await invoke(operation, { path: this.#path, ...args });
      await invoke('plugin:store|save', { path: this.#path });
    } catch (reason) {
      throw new ServiceError('service_unavailable', '无法写入本地缓存', { cause: reason });
    }
  }
}

async function openCacheStore(filename: string): Promise<CacheAdapter> {
  await invoke('plugin:store|load', { path: filename, defaults: {}, autoSave: false });
  return new NativeStoreCacheAdapter(filename);
}

async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}

/** The host's operations, as installed inside the desktop host. */
export const hostRuntimeServices: HostRuntimeServices = {
  fetch: hostFetch,
  openCacheStore,
  openUrl,
};

/** Installs the host's half of `runtime` when the page runs inside the desktop host. */
export function installHostRuntime(): void {
  if (isDesktopBridgePresent()) installHostRuntimeServices(hostRuntimeServices);
}
