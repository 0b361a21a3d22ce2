import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { ServiceError } from './errors';
import {
  createRequestAbortContext,
  gatewayHttpError,
  mapNetworkError,
  readResponseBytes,
  readResponseText,
} from './http';

const MiB = 1024 * 1024;

afterEach(() => {
  vi.useRealTimers();
});

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a rejection');
}

describe('createRequestAbortContext', () => {
  test('the time-out cancels with a TimeoutError and marks the context', () => {
    vi.useFakeTimers();
    const context = createRequestAbortContext(1000);
    vi.advanceTimersByTime(999);
    expect(context.signal.aborted).toBe(false);
    vi.advanceTimersByTime(1);
    expect(context.timedOut).toBe(true);
    expect(context.signal.reason).toBeInstanceOf(DOMException);
    expect(context.signal.reason).toMatchObject({
      name: 'TimeoutError',
      message: 'Request timed out',
    });
    context.cleanup();
  });

  test('follows the caller signal with its reason, at once when already cancelled', () => {
    const caller = new AbortController();
    const context = createRequestAbortContext(60_000, caller.signal);
    caller.abort('left the page');
    expect(context.signal.aborted).toBe(true);
    expect(context.signal.reason).toBe('left the page');
    expect(context.timedOut).toBe(false);
    context.cleanup();

    const early = createRequestAbortContext(60_000, AbortSignal.abort('gone'));
    expect(early.signal.aborted).toBe(true);
    expect(early.signal.reason).toBe('gone');
    early.cleanup();
  });

  test('cleanup stops the timer and detaches from the caller', () => {
    vi.useFakeTimers();
    const caller = new AbortController();
    const context = createRequestAbortContext(1000, caller.signal);
    context.cleanup();
    vi.advanceTimersByTime(5000);
    caller.abort();
    expect(context.signal.aborted).toBe(false);
    expect(context.timedOut).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('mapNetworkError', () => {
  const idle = { signal: new AbortController().signal, timedOut: false };
  const cancelled = { signal: AbortSignal.abort(), timedOut: false };
  const timedOut = { signal: AbortSignal.abort(), timedOut: true };
  const own = new ServiceError('bad_response', '目录格式无效');

  test.for<{
    name: string;
    error: unknown;
    context: typeof idle;
    expected: { code: string; message: string; retryable: boolean };
  }>([
    {
      name: 'time-out wins over everything',
      error: own,
      context: timedOut,
      expected: { code: 'timeout', message: '请求超时，请稍后重试', retryable: true },
    },
    {
      name: 'cancelled signal',
      error: new TypeError('fetch failed'),
      context: cancelled,
      expected: { code: 'aborted', message: '请求已取消', retryable: false },
    },
    {
      name: 'abort error without a cancelled signal',
      error: new DOMException('x', 'AbortError'),
      context: idle,
      expected: { code: 'aborted', message: '请求已取消', retryable: false },
    },
    {
      name: 'service error unchanged',
      error: own,
      context: idle,
      expected: { code: 'bad_response', message: '目录格式无效', retryable: false },
    },
    {
      name: 'transport failure',
      error: new TypeError('fetch failed'),
      context: idle,
      expected: { code: 'service_unavailable', message: '目录暂时无法载入', retryable: true },
    },
  ])('$name', ({ error, context, expected }) => {
    const mapped = mapNetworkError(error, context, '目录暂时无法载入');
    expect(mapped).toBeInstanceOf(ServiceError);
    expect(mapped).toMatchObject(expected);
  });

  test('keeps a foreign failure as cause and returns its own error as is', () => {
    const failure = new TypeError('fetch failed');
    expect(mapNetworkError(failure, idle, 'x').cause).toBe(failure);
    expect(mapNetworkError(own, idle, 'x')).toBe(own);
  });
});

/** A body that hands out `chunkSize` bytes per pull, for ever, and records what happened. */
function endlessBody(chunkSize: number) {
  const record = { pulls: 0, cancelled: false };
  const stream = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        record.pulls += 1;
        controller.enqueue(new Uint8Array(chunkSize).fill(0x61));
      },
      cancel() {
        record.cancelled = true;
      },
    },
    { highWaterMark: 0 },
  );
  return { stream, record };
}

describe('readResponseBytes', () => {
  test('a declared length over the limit fails before any byte is read', async () => {
    const { stream, record } = endlessBody(1024);
    const response = new Response(stream, { headers: { 'content-length': '9000000' } });
    const error = await rejection(readResponseBytes(response, 8 * MiB));
    expect(error).toMatchObject({ code: 'response_too_large', message: '服务响应超过大小限制' });
    expect(record.pulls).toBe(0);
    expect(record.cancelled).toBe(true);
  });

  test('an undeclared body fails as soon as the running total passes the limit', async () => {
    const { stream, record } = endlessBody(MiB);
    const error = await rejection(readResponseBytes(new Response(stream), 2.5 * MiB));
    expect(error).toMatchObject({ code: 'response_too_large' });
    expect(record.pulls).toBe(3);
    expect(record.cancelled).toBe(true);
  });

  test('a body longer than its declared length is still caught while streaming', async () => {
    const { stream, record } = endlessBody(1000);
    const response = new Response(stream, { headers: { 'content-length': '10' } });
    await expect(readResponseBytes(response, 2500)).rejects.toMatchObject({
      code: 'response_too_large',
    });
    expect(record.cancelled).toBe(true);
  });

  test('a body of exactly the limit is read whole, across chunks', async () => {
    const parts = [new Uint8Array([1, 2]), new Uint8Array([3]), new Uint8Array([4, 5])];
    const stream = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const part of parts) controller.enqueue(part);
        controller.close();
      },
    });
    expect(await readResponseBytes(new Response(stream), 5)).toEqual(
      new Uint8Array([1, 2, 3, 4, 5]),
    );
  });

  test('a response without a stream body is read whole and then checked', async () => {
    const withoutStream = (bytes: Uint8Array) =>
      ({
        headers: new Headers(),
        body: null,
        arrayBuffer: async () => bytes.slice().buffer,
      }) as unknown as Response;
    expect(await readResponseBytes(withoutStream(new Uint8Array([7, 8])), 2)).toEqual(
      new Uint8Array([7, 8]),
    );
    await expect(readResponseBytes(withoutStream(new Uint8Array(3)), 2)).rejects.toMatchObject({
      code: 'response_too_large',
    });
    expect(await readResponseBytes(new Response(null), 0)).toEqual(new Uint8Array());
  });
});

describe('readResponseText', () => {
  const invalidUtf8 = { code: 'bad_response', message: '服务响应不是有效的 UTF-8 文本' };

  test('decodes UTF-8 and refuses an invalid byte instead of replacing it', async () => {
    const text = '维尔墨 ✓ 😀';
    expect(await readResponseText(new Response(text), 1024)).toBe(text);
    const broken = new Uint8Array([0x7b, 0x22, 0xe7, 0xbb, 0x22, 0x7d]); // {"<truncated 维>"}
    await expect(readResponseText(new Response(broken), 1024)).rejects.toMatchObject(invalidUtf8);
  });

  // Every line of the third-party corpus: "<id>:valid:<bytes>" or "<id>:invalid:<bytes>".
  const corpus = readFileSync(
    new URL('../../../shared/testdata/utf8/utf8tests.bin', import.meta.url),
  );
  const cases: { id: string; valid: boolean; bytes: Uint8Array<ArrayBuffer> }[] = [];
  let start = 0;
  while (start < corpus.length) {
    const end = corpus.indexOf(0x0a, start) < 0 ? corpus.length : corpus.indexOf(0x0a, start);
    const line = corpus.subarray(start, end);
    start = end + 1;
    const first = line.indexOf(0x3a);
    const second = line.indexOf(0x3a, first + 1);
    if (first < 0 || second < 0) continue;
    const id = line.subarray(0, first).toString('latin1');
    const kind = line.subarray(first + 1, second).toString('latin1');
    cases.push({ id, valid: kind === 'valid', bytes: new Uint8Array(line.subarray(second + 1)) });
  }

  test('the corpus was read', () => {
    expect(cases.filter((c) => c.valid)).toHaveLength(77);
    expect(cases.filter((c) => !c.valid)).toHaveLength(145);
  });

  test.for(cases)('utf8tests $id ($valid)', async ({ valid, bytes }) => {
    const reading = readResponseText(new Response(bytes), 1024);
    if (valid) {
      const text = await reading;
      // Some valid lines hold a real U+FFFD, so compare the bytes, not the characters.
      expect(new TextEncoder().encode(text)).toEqual(bytes);
    } else {
      await expect(reading).rejects.toMatchObject(invalidUtf8);
    }
  });

  // The body arrives in pieces that split characters anywhere: the outcome must not change.
  function chunked(bytes: Uint8Array, size: number): Response {
    let offset = 0;
    return new Response(
      new ReadableStream<Uint8Array>({
        pull(controller) {
          if (offset >= bytes.length) {
            controller.close();
            return;
          }
          controller.enqueue(bytes.slice(offset, offset + size));
          offset += size;
        },
      }),
    );
  }

  test.for(cases)('utf8tests $id ($valid) in 1- and 3-byte pieces', async ({ valid, bytes }) => {
    for (const size of [1, 3]) {
      const reading = readResponseText(chunked(bytes, size), 1024);
      if (valid) {
        expect(new TextEncoder().encode(await reading)).toEqual(bytes);
      } else {
        await expect(reading).rejects.toMatchObject(invalidUtf8);
      }
    }
  });
});

describe('bodies cut short by the request signal (loopback server)', () => {
  let server: Server | undefined;

  afterEach(async () => {
    server?.closeAllConnections();
    await new Promise((resolve) => server?.close(resolve));
    server = undefined;
  });

  /** Sends the headers and the first bytes of a body, then stalls for ever. */
  async function stallingServer(): Promise<string> {
    server = createServer((_request, response) => {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.write('{"items":[');
    });
    await new Promise<void>((resolve) => server!.listen(0, '127.0.0.1', resolve));
    return `http://127.0.0.1:${(server.address() as AddressInfo).port}/catalog.json`;
  }

  test('a time-out during the body read maps to "timeout", not "aborted"', async () => {
    const url = await stallingServer();
    const context = createRequestAbortContext(100);
    try {
      const response = await fetch(url, { signal: context.signal });
      const error = await rejection(readResponseText(response, MiB));
      expect(mapNetworkError(error, context, '目录暂时无法载入')).toMatchObject({
        code: 'timeout',
        retryable: true,
      });
    } finally {
      context.cleanup();
    }
  });

  test('the caller cancelling during the body read maps to "aborted"', async () => {
    const url = await stallingServer();
    const caller = new AbortController();
    const context = createRequestAbortContext(60_000, caller.signal);
    try {
      const response = await fetch(url, { signal: context.signal });
      const reading = readResponseText(response, MiB);
      caller.abort();
      const error = await rejection(reading);
      expect(mapNetworkError(error, context, '目录暂时无法载入')).toMatchObject({
        code: 'aborted',
      });
    } finally {
      context.cleanup();
    }
  });
});

describe('gatewayHttpError', () => {
  const json = (status: number, body: unknown, headers: Record<string, string> = {}) =>
    new Response(JSON.stringify(body), {
      status,
      headers: { 'content-type': 'application/json', ...headers },
    });
  const fallback = '摄像头服务暂时不可用';

  test.for<{
    name: string;
    response: () => Response;
    expected: {
      code: string;
      message: string;
      retryable: boolean;
      status: number;
      retryAfterSeconds?: number;
    };
  }>([
    {
      name: '404 with a code of its own keeps it',
      response: () => json(404, { code: 'device_missing', message: '设备不存在' }),
      expected: { code: 'device_missing', message: '设备不存在', retryable: false, status: 404 },
    },
    {
      name: '404 with an HTML page',
      response: () =>
        new Response('<html><body>Not Found</body></html>', {
          status: 404,
          headers: { 'content-type': 'text/html' },
        }),
      expected: { code: 'camera_not_found', message: fallback, retryable: false, status: 404 },
    },
    {
      name: '503 error object with padded message and retryable false',
      response: () => json(503, { error: { message: '  正在维护  ', retryable: false } }),
      expected: { code: 'service_unavailable', message: '正在维护', retryable: false, status: 503 },
    },
    {
      name: '503 without body',
      response: () => new Response(null, { status: 503 }),
      expected: { code: 'service_unavailable', message: fallback, retryable: true, status: 503 },
    },
    {
      name: '400 status wins over the body code',
      response: () => json(400, { code: 'bad_camera' }),
      expected: { code: 'invalid_request', message: fallback, retryable: false, status: 400 },
    },
    {
      name: '401',
      response: () => json(401, {}),
      expected: { code: 'authentication_failed', message: fallback, retryable: false, status: 401 },
    },
    {
      name: '403',
      response: () => new Response('denied', { status: 403 }),
      expected: { code: 'authentication_failed', message: fallback, retryable: false, status: 403 },
    },
    {
      name: '408',
      response: () => new Response(null, { status: 408 }),
      expected: { code: 'timeout', message: fallback, retryable: true, status: 408 },
    },
    {
      name: '504',
      response: () => new Response(null, { status: 504 }),
      expected: { code: 'timeout', message: fallback, retryable: true, status: 504 },
    },
    {
      name: '429 with a numeric Retry-After header',
      response: () => new Response(null, { status: 429, headers: { 'retry-after': ' 12 ' } }),
      expected: {
        code: 'rate_limited',
        message: fallback,
        retryable: true,
        status: 429,
        retryAfterSeconds: 12,
      },
    },
    {
      name: 'body advice beats the header',
      response: () => json(429, { retryAfterSeconds: 5 }, { 'retry-after': '60' }),
      expected: {
        code: 'rate_limited',
        message: fallback,
        retryable: true,
        status: 429,
        retryAfterSeconds: 5,
      },
    },
    {
      name: 'other status takes the body code',
      response: () => json(500, { code: 'stream_limit', message: '直播路数已满' }),
      expected: { code: 'stream_limit', message: '直播路数已满', retryable: true, status: 500 },
    },
    {
      name: 'error member that is not an object: the object itself',
      response: () => json(409, { error: 'conflict', code: 'busy', retryable: true }),
      expected: { code: 'busy', message: fallback, retryable: true, status: 409 },
    },
    {
      name: 'members of the wrong types are ignored',
      response: () =>
        json(502, { code: 7, message: ['x'], retryable: 'no', retryAfterSeconds: '3' }),
      expected: { code: 'service_unavailable', message: fallback, retryable: true, status: 502 },
    },
    {
      name: 'blank message falls back',
      response: () => json(500, { message: '   ' }),
      expected: { code: 'service_unavailable', message: fallback, retryable: true, status: 500 },
    },
    {
      name: 'array body is ignored',
      response: () => json(404, [{ code: 'x' }]),
      expected: { code: 'camera_not_found', message: fallback, retryable: false, status: 404 },
    },
    {
      name: 'body over 64 KiB is ignored',
      response: () => json(404, { code: 'x', message: 'y', padding: 'p'.repeat(64 * 1024) }),
      expected: { code: 'camera_not_found', message: fallback, retryable: false, status: 404 },
    },
  ])('$name', async ({ response, expected }) => {
    const error = await gatewayHttpError(response(), fallback);
    expect(error).toBeInstanceOf(ServiceError);
    expect(error).toMatchObject(expected);
    if (expected.retryAfterSeconds === undefined) expect(error.retryAfterSeconds).toBeUndefined();
  });

  test('a Retry-After date is not a number of seconds', async () => {
    const response = new Response(null, {
      status: 429,
      headers: { 'retry-after': 'Wed, 21 Oct 2026 07:28:00 GMT' },
    });
    expect((await gatewayHttpError(response, fallback)).retryAfterSeconds).toBeUndefined();
  });
});
