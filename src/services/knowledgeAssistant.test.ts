import { afterEach, describe, expect, test, vi } from 'vitest';

import {
  KNOWLEDGE_GATEWAY_URL,
  KnowledgeAssistantClient,
  type KnowledgeStreamEvent,
} from './knowledgeAssistant';
import { ServiceError } from './errors';

const encoder = new TextEncoder();
const MiB = 1024 * 1024;

interface FakeBody {
  readonly stream: ReadableStream<Uint8Array>;
  readonly cancelled: () => boolean;
}

/** A body that hands out the chunks and then either ends or stays open. */
function body(chunks: readonly (string | Uint8Array)[], { end = true } = {}): FakeBody {
  let index = 0;
  let cancelled = false;
  const stream = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (index < chunks.length) {
        const chunk = chunks[index++];
        controller.enqueue(typeof chunk === 'string' ? encoder.encode(chunk) : chunk);
      } else if (end) {
        controller.close();
      } else {
        return new Promise(() => undefined); // the server keeps the connection open
      }
    },
    cancel() {
      cancelled = true;
    },
  });
  return { stream, cancelled: () => cancelled };
}

const SSE = { 'Content-Type': 'text/event-stream; charset=utf-8' };
const JSON_TYPE = { 'Content-Type': 'application/json' };

function client(
  respond: (init: RequestInit) => Response | Promise<Response>,
  extra: { timeoutMs?: number } = {},
) {
  const request = vi.fn((_url: RequestInfo | URL, init?: RequestInit) =>
    Promise.resolve(respond(init!)),
  );
  return { request, client: new KnowledgeAssistantClient({ request, ...extra }) };
}

async function collect(
  stream: AsyncGenerator<KnowledgeStreamEvent, unknown>,
): Promise<{ events: KnowledgeStreamEvent[]; result?: unknown; error?: ServiceError }> {
  const events: KnowledgeStreamEvent[] = [];
  try {
    for (;;) {
      const next = await stream.next();
      if (next.done) return { events, result: next.value };
      events.push(next.value);
    }
  } catch (error) {
    return { events, error: error as ServiceError };
  }
}

const sse = (event: string, data: unknown) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
const answer = {
  answer: '维尔墨',
  conversationId: 'conv-9',
  citations: [],
  suggestedQuestions: [],
};

afterEach(() => {
  vi.useRealTimers();
});

describe('KnowledgeAssistantClient request', () => {
  test('one POST with the stream headers, the checked body and no caching or cookies', async () => {
    const { client: knowledge, request } = client(
      () => new Response(body([sse('completed', answer)]).stream, { headers: SSE }),
    );
    await knowledge.answer({ question: ' 你好 ', conversationId: 'conv 1', locale: 'zh-CN' });
    expect(request).toHaveBeenCalledTimes(1);
    const [url, init] = request.mock.calls[0];
    expect(url).toBe(KNOWLEDGE_GATEWAY_URL);
    expect(KNOWLEDGE_GATEWAY_URL).toMatch(/\/app\/v1\/velmo\/knowledge\/answers$/);
    expect(init).toMatchObject({
      method: 'POST',
      cache: 'no-store',
      credentials: 'omit',
      redirect: 'error',
      body: '{"question":"你好","locale":"zh-CN"}',
      headers: {
        Accept: 'text/event-stream',
        'Cache-Control': 'no-cache',
        'Content-Type': 'application/json',
      },
    });
    expect(init?.signal).toBeInstanceOf(AbortSignal);
  });

  test('a bad question fails before anything is sent', async () => {
    const { client: knowledge, request } = client(() => new Response(''));
    await expect(knowledge.answer({ question: '  ' })).rejects.toMatchObject({
      code: 'invalid_request',
      message: '问题不能为空',
    });
    expect(request).not.toHaveBeenCalled();
  });

  test.for([
    { endpoint: 'https://api.example.test/knowledge', valid: true },
    { endpoint: 'http://localhost:4096/app/v1/velmo/knowledge/answers', valid: true },
    { endpoint: 'http://127.0.0.1:4096/answers', valid: true },
    { endpoint: 'http://[::1]:4096/answers', valid: true },
    { endpoint: 'http://api.example.test/answers', valid: false },
    { endpoint: 'https://user:secret@api.example.test/answers', valid: false },
    { endpoint: 'https://api.example.test/answers#top', valid: false },
    { endpoint: 'ftp://api.example.test/answers', valid: false },
    { endpoint: 'not a url', valid: false },
  ])('endpoint $endpoint', ({ endpoint, valid }) => {
    const create = () => new KnowledgeAssistantClient({ endpointUrl: endpoint, request: fetch });
    if (valid) expect(create).not.toThrow();
    else expect(create).toThrow(expect.objectContaining({ code: 'invalid_configuration' }));
  });
});

describe('KnowledgeAssistantClient answers', () => {
  test('a stream split anywhere passes every event on and returns the completed answer', async () => {
    const text =
      sse('metadata', { requestId: 'kq-1' }) +
      sse('progress', { stage: 'retrieving' }) +
      sse('delta', { delta: '维尔' }) +
      sse('delta', { delta: '墨' }) +
      sse('completed', answer);
    const bytes = encoder.encode(text);
    // Every chunk boundary falls inside a three-byte character or between event lines.
    const chunks = [3, 40, 101, 102, 150].reduce<Uint8Array[]>((parts, end, index, ends) => {
      parts.push(bytes.subarray(index === 0 ? 0 : ends[index - 1], end));
      return parts;
    }, []);
    chunks.push(bytes.subarray(150));
    const { client: knowledge } = client(() => new Response(body(chunks).stream, { headers: SSE }));
    const outcome = await collect(knowledge.stream({ question: '问' }));
    expect(outcome.events.map((event) => event.type)).toEqual([
      'metadata',
      'progress',
      'delta',
      'delta',
      'completed',
    ]);
    expect(outcome.result).toEqual(answer);
  });

  test('reading stops at completed, even while the server keeps the connection open', async () => {
    const fake = body([sse('completed', answer)], { end: false });
    const { client: knowledge } = client(() => new Response(fake.stream, { headers: SSE }));
    await expect(knowledge.answer({ question: '问' })).resolves.toEqual(answer);
    expect(fake.cancelled()).toBe(true);
  });

  test.for([
    { name: 'with text', answer: '完整回答', events: ['delta', 'completed'] },
    { name: 'empty', answer: '', events: ['completed'] },
  ])('a JSON answer $name', async ({ answer: text, events }) => {
    const { client: knowledge } = client(
      () => new Response(JSON.stringify({ answer: text }), { headers: JSON_TYPE }),
    );
    const outcome = await collect(knowledge.stream({ question: '问' }));
    expect(outcome.events.map((event) => event.type)).toEqual(events);
    if (text !== '') expect(outcome.events[0]).toEqual({ type: 'delta', delta: text });
  });

  test('a body the platform cannot stream is read whole', async () => {
    const { client: knowledge } = client(() => {
      const response = new Response(sse('completed', answer), { headers: SSE });
      Object.defineProperty(response, 'body', { value: null });
      return response;
    });
    await expect(knowledge.answer({ question: '问' })).resolves.toEqual(answer);
  });

  test('events that arrived with a server error are passed on before it', async () => {
    const text = sse('delta', { delta: '部分' }) + sse('error', { message: '生成中断' });
    const { client: knowledge } = client(() => new Response(body([text]).stream, { headers: SSE }));
    const outcome = await collect(knowledge.stream({ question: '问' }));
    expect(outcome.events).toEqual([{ type: 'delta', delta: '部分' }]);
    expect(outcome.error).toMatchObject({ code: 'remote_error', message: '生成中断' });
  });
});

describe('KnowledgeAssistantClient limits and failures', () => {
  /** A stream of comment lines and a final completed event, exactly `size` bytes long. */
  function streamOfSize(size: number): Uint8Array {
    const tail = encoder.encode(sse('completed', answer));
    const bytes = new Uint8Array(size);
    const filler = encoder.encode(`:${'x'.repeat(1022)}\n`);
    for (let offset = 0; offset < size - tail.length; offset += filler.length) {
      bytes.set(filler.subarray(0, Math.min(filler.length, size - tail.length - offset)), offset);
    }
    bytes[size - tail.length - 1] = 0x0a;
    bytes.set(tail, size - tail.length);
    return bytes;
  }

  test('a stream of 8 MiB completes; one byte more fails', async () => {
    const chunked = (bytes: Uint8Array) => {
      const chunks: Uint8Array[] = [];
      for (let offset = 0; offset < bytes.length; offset += 64 * 1024) {
        chunks.push(bytes.subarray(offset, offset + 64 * 1024));
      }
      return chunks;
    };
    for (const [size, outcome] of [
      [8 * MiB, { result: answer }],
      [8 * MiB + 1, { error: { code: 'response_too_large', message: '流式响应超过大小限制' } }],
    ] as const) {
      const fake = body(chunked(streamOfSize(size)), { end: false });
      const { client: knowledge } = client(() => new Response(fake.stream, { headers: SSE }));
      const { result, error } = await collect(knowledge.stream({ question: '问' }));
      expect(
        error === undefined ? { result } : { error: { code: error.code, message: error.message } },
      ).toMatchObject(outcome);
      if (error !== undefined) expect(fake.cancelled()).toBe(true);
    }
  });

  test('a JSON answer of more than 8 MiB is refused', async () => {
    const big = JSON.stringify({ answer: 'x'.repeat(8 * MiB) });
    const { client: knowledge } = client(() => new Response(big, { headers: JSON_TYPE }));
    await expect(knowledge.answer({ question: '问' })).rejects.toMatchObject({
      code: 'response_too_large',
    });
  });

  test.for([
    {
      name: 'invalid UTF-8',
      chunks: [encoder.encode(sse('delta', { delta: 'a' })), new Uint8Array([0x64, 0xff, 0x0a])],
      error: { code: 'bad_response', message: '服务响应不是有效的 UTF-8 文本' },
    },
    {
      name: 'a character cut off by the end',
      chunks: [new Uint8Array([0x3a, 0xe7, 0xbb])],
      error: { code: 'bad_response', message: '服务响应不是有效的 UTF-8 文本' },
    },
    {
      name: 'the end without completed',
      chunks: [sse('delta', { delta: 'a' })],
      error: { code: 'malformed_stream', message: '流式响应未完整结束', retryable: true },
    },
  ])('$name', async ({ chunks, error }) => {
    const { client: knowledge } = client(() => new Response(body(chunks).stream, { headers: SSE }));
    await expect(knowledge.answer({ question: '问' })).rejects.toMatchObject(error);
  });

  test.for([
    {
      name: 'a server error with its own body',
      response: () =>
        new Response(JSON.stringify({ code: 'quota_exceeded', message: '今日提问次数已用完' }), {
          status: 429,
          headers: { ...JSON_TYPE, 'Retry-After': '60' },
        }),
      error: { code: 'rate_limited', message: '今日提问次数已用完', retryAfterSeconds: 60 },
    },
    {
      name: 'a bare 502',
      response: () => new Response('<html>bad gateway</html>', { status: 502 }),
      error: { code: 'service_unavailable', message: 'AI 资料问答服务暂时不可用', retryable: true },
    },
    {
      name: 'a redirected answer',
      response: () => {
        const response = new Response(sse('completed', answer), { headers: SSE });
        Object.defineProperty(response, 'redirected', { value: true });
        return response;
      },
      error: { code: 'service_unavailable', message: 'AI 资料问答服务暂时不可用' },
    },
    {
      name: 'a network failure',
      response: () => Promise.reject(new TypeError('Failed to fetch')),
      error: { code: 'service_unavailable', message: 'AI 资料问答服务暂时不可用', retryable: true },
    },
  ])('$name', async ({ response, error }) => {
    const { client: knowledge } = client(response);
    await expect(knowledge.answer({ question: '问' })).rejects.toMatchObject(error);
  });

  /** Rejects a pending read when the request's signal fires, as the platforms do. */
  function stalledResponse(init: RequestInit, chunks: string[] = []) {
    const fake = body(chunks, { end: false });
    const reader = fake.stream.getReader();
    const stream = new ReadableStream<Uint8Array>({
      async pull(controller) {
        const aborted = new Promise<never>((_, reject) =>
          init.signal!.addEventListener('abort', () =>
            reject(new DOMException('aborted', 'AbortError')),
          ),
        );
        const next = await Promise.race([reader.read(), aborted]);
        if (!next.done) controller.enqueue(next.value);
      },
      cancel: () => reader.cancel(),
    });
    return { response: new Response(stream, { headers: SSE }) };
  }

  test('the caller cancels after the first delta: the waiting read ends at once', async () => {
    const { client: knowledge } = client(
      (init) => stalledResponse(init, [sse('delta', { delta: 'a' })]).response,
    );
    const controller = new AbortController();
    const events = knowledge.stream({ question: '问' }, { signal: controller.signal });
    expect((await events.next()).value).toEqual({ type: 'delta', delta: 'a' });
    const pending = events.next();
    controller.abort();
    await expect(pending).rejects.toMatchObject({ code: 'aborted', message: '请求已取消' });
  });

  test('the time-out covers the streaming too', async () => {
    vi.useFakeTimers();
    const { client: knowledge } = client((init) => stalledResponse(init).response, {
      timeoutMs: 70_000,
    });
    const pending = knowledge.answer({ question: '问' });
    const settled = expect(pending).rejects.toMatchObject({
      code: 'timeout',
      message: '请求超时，请稍后重试',
      retryable: true,
    });
    await vi.advanceTimersByTimeAsync(69_999);
    await vi.advanceTimersByTimeAsync(1);
    await settled;
  });
});
