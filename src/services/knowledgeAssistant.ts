/**
 * The knowledge assistant's client: one question per request to the application API's
 * answering endpoint, the answer streamed back as server-sent events (or given as one JSON
 * answer), every event passed on as soon as it is parsed. Reads are bounded (8 MiB per
 * response, 512 KiB per line and per event) and strict UTF-8; every failure leaves as one
 * `ServiceError`.
 */
import { authenticatedAppFetch, isVelmoAppApiUrl, velmoAppApiUrl } from './appAuth';
import { ServiceError } from './errors';
import {
  createRequestAbortContext,
  gatewayHttpError,
  mapNetworkError,
  readResponseText,
} from './http';
import { decodeKnowledgeAnswer, type KnowledgeAnswer } from './knowledgeAssistantAnswer';
import { createKnowledgeRequestBody, type KnowledgeRequest } from './knowledgeAssistantRequest';
import { KnowledgeSseParser, type KnowledgeStreamEvent } from './knowledgeSseParser';
import { detectRuntimeKind, nativeAwareFetch, type FetchFunction } from './runtime';
import { parseJson } from './validation';

export type { KnowledgeAnswer, KnowledgeCitation } from './knowledgeAssistantAnswer';
export { decodeKnowledgeAnswer } from './knowledgeAssistantAnswer';
export type { KnowledgeHistoryItem, KnowledgeRequest } from './knowledgeAssistantRequest';
export { createKnowledgeRequestBody, KNOWLEDGE_SECTION_IDS } from './knowledgeAssistantRequest';
export type { KnowledgeStreamEvent, KnowledgeStreamingStage } from './knowledgeSseParser';
export { KnowledgeSseParser } from './knowledgeSseParser';

export const KNOWLEDGE_GATEWAY_URL = velmoAppApiUrl('knowledge/answers');
export const KNOWLEDGE_REQUEST_TIMEOUT_MS = 70_000;
export const KNOWLEDGE_RESPONSE_MAX_BYTES = 8 * 1024 * 1024;

const UNAVAILABLE = 'AI 资料问答服务暂时不可用';
const LOCAL_HOSTS: ReadonlySet<string> = new Set(['localhost', '127.0.0.1', '[::1]']);

export interface KnowledgeAssistantClientConfiguration {
  readonly endpointUrl?: string;
  readonly request?: FetchFunction;
  readonly timeoutMs?: number;
}

export interface KnowledgeStreamOptions {
  readonly signal?: AbortSignal;
}

function checkedEndpoint(text: string): string {
  const invalid = () => new ServiceError('invalid_configuration', '知识问答接口地址无效');
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw invalid();
  }
  const secure =
    url.protocol === 'https:' || (url.protocol === 'http:' && LOCAL_HOSTS.has(url.hostname));
  if (!secure || url.username !== '' || url.password !== '' || url.href.includes('#')) {
    throw invalid();
  }
  return url.href;
}

function defaultRequest(endpoint: string): FetchFunction {
  if (isVelmoAppApiUrl(endpoint)) return authenticatedAppFetch;
  if (detectRuntimeKind() === 'web' && typeof globalThis.fetch !== 'function') {
    throw new ServiceError('invalid_configuration', '当前环境不支持网络请求');
  }
  return nativeAwareFetch;
}

const isEventStream = (response: Response) =>
  (response.headers.get('content-type') ?? '').toLowerCase().includes('text/event-stream');

const streamTooLarge = () => new ServiceError('response_too_large', '流式响应超过大小限制');
const notUtf8 = (cause: unknown) =>
  new ServiceError('bad_response', '服务响应不是有效的 UTF-8 文本', { cause });

/** Decodes strict UTF-8 piece by piece; a character split between pieces is carried over. */
function strictDecoder(): (bytes?: Uint8Array) => string {
  const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  return (bytes) => {
    try {
      return bytes === undefined ? decoder.decode() : decoder.decode(bytes, { stream: true });
    } catch (error) {
      throw notUtf8(error);
    }
  };
}

/** The events of an event-stream body, ending with the answer of its `completed` event. */
async function* readEventStream(
  response: Response,
): AsyncGenerator<KnowledgeStreamEvent, KnowledgeAnswer> {
  const parser = new KnowledgeSseParser();
  const decode = strictDecoder();

  if (response.body === null) {
    const whole = new Uint8Array(await response.arrayBuffer());
    if (whole.byteLength > KNOWLEDGE_RESPONSE_MAX_BYTES) throw streamTooLarge();
    yield* parser.feed(decode(whole) + decode());
    parser.throwIfFailed();
    yield* parser.finish();
    return completedAnswer(parser);
  }

  const reader = response.body.getReader();
  let received = 0;
  try {
    while (parser.answer === null) {
      const { done, value } = await reader.read();
      if (done) {
        yield* parser.feed(decode());
        parser.throwIfFailed();
        yield* parser.finish();
        break;
      }
      received += value.byteLength;
      if (received > KNOWLEDGE_RESPONSE_MAX_BYTES) throw streamTooLarge();
      yield* parser.feed(decode(value));
      parser.throwIfFailed();
    }
  } finally {
    // Also after the answer or a failure: the rest of the body is never read.
    await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
  return completedAnswer(parser);
}

function completedAnswer(parser: KnowledgeSseParser): KnowledgeAnswer {
  if (parser.answer === null) {
    throw new ServiceError('malformed_stream', '流式响应未返回最终答案');
  }
  return parser.answer;
}

/** A JSON answer given in place of a stream: one delta with the whole text, then `completed`. */
async function* readJsonAnswer(
  response: Response,
): AsyncGenerator<KnowledgeStreamEvent, KnowledgeAnswer> {
  const text = await readResponseText(response, KNOWLEDGE_RESPONSE_MAX_BYTES);
  const answer = decodeKnowledgeAnswer(parseJson(text, '知识问答响应格式无效'));
  if (answer.answer !== '') yield { type: 'delta', delta: answer.answer };
  yield { type: 'completed', answer };
  return answer;
}

export class KnowledgeAssistantClient {
  readonly #endpoint: string;
  readonly #request: FetchFunction;
  readonly #timeoutMs: number;

  constructor(configuration: KnowledgeAssistantClientConfiguration = {}) {
    this.#endpoint = checkedEndpoint(configuration.endpointUrl ?? KNOWLEDGE_GATEWAY_URL);
    this.#request = configuration.request ?? defaultRequest(this.#endpoint);
    this.#timeoutMs = configuration.timeoutMs ?? KNOWLEDGE_REQUEST_TIMEOUT_MS;
  }

  /** The events of one answer as they arrive; the final answer is the generator's result. */
  async *stream(
    request: KnowledgeRequest,
    options: KnowledgeStreamOptions = {},
  ): AsyncGenerator<KnowledgeStreamEvent, KnowledgeAnswer> {
    const context = createRequestAbortContext(this.#timeoutMs, options.signal);
    try {
      const body = JSON.stringify(createKnowledgeRequestBody(request));
      const response = await this.#request(this.#endpoint, {
        method: 'POST',
        headers: {
          Accept: 'text/event-stream',
          'Cache-Control': 'no-cache',
          'Content-Type': 'application/json',
        },
        body,
        cache: 'no-store',
        credentials: 'omit',
        redirect: 'error',
        signal: context.signal,
      });
      // The host's client follows redirects itself; a redirected answer is refused here.
      if (response.redirected) {
        await response.body?.cancel().catch(() => undefined);
        throw new ServiceError('service_unavailable', UNAVAILABLE, { retryable: true });
      }
      if (!response.ok) throw await gatewayHttpError(response, UNAVAILABLE);
      return yield* isEventStream(response) ? readEventStream(response) : readJsonAnswer(response);
    } catch (error) {
      throw mapNetworkError(error, context, UNAVAILABLE);
    } finally {
      context.cleanup();
    }
  }

  /** Drains `stream` and gives the final answer. */
  async answer(
    request: KnowledgeRequest,
    options: KnowledgeStreamOptions = {},
  ): Promise<KnowledgeAnswer> {
    const events = this.stream(request, options);
    for (;;) {
      const next = await events.next();
      if (next.done) return next.value;
    }
  }
}
