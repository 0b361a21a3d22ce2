/**
 * Request helpers shared by every service: one cancel signal per request with its time-out, the
 * mapping of transport failures, bounded body readers and the gateway error mapping.
 */
import { ServiceError, isAbortError } from './errors';
import { isJsonObject } from './validation';

export interface RequestAbortContext {
  readonly signal: AbortSignal;
  /** Whether the time-out (and not the caller) cancelled the request. */
  readonly timedOut: boolean;
  /** Stops the timer and detaches from the caller's signal; call it when the request ends. */
  cleanup(): void;
}

export function createRequestAbortContext(
  timeoutMs: number,
  callerSignal?: AbortSignal,
): RequestAbortContext {
  const controller = new AbortController();
  let timedOut = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const onCallerAbort = () => controller.abort(callerSignal?.reason);
  if (callerSignal?.aborted) {
    controller.abort(callerSignal.reason);
  } else {
    callerSignal?.addEventListener('abort', onCallerAbort, { once: true });
    timer = setTimeout(() => {
      timedOut = true;
      controller.abort(new DOMException('Request timed out', 'TimeoutError'));
    }, timeoutMs);
  }

  return {
    signal: controller.signal,
    get timedOut() {
      return timedOut;
    },
    cleanup() {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      callerSignal?.removeEventListener('abort', onCallerAbort);
    },
  };
}

/** Turns any failure of a request into the ServiceError the caller reports. */
export function mapNetworkError(
  error: unknown,
  context: Pick<RequestAbortContext, 'signal' | 'timedOut'>,
  fallbackMessage: string,
): ServiceError {
  if (context.timedOut) {
    return new ServiceError('timeout', '请求超时，请稍后重试', { retryable: true, cause: error });
  }
  if (context.signal.aborted || isAbortError(error)) {
    return new ServiceError('aborted', '请求已取消', { cause: error });
  }
  if (error instanceof ServiceError) return error;
  return new ServiceError('service_unavailable', fallbackMessage, {
    retryable: true,
    cause: error,
  });
}

const tooLarge = () => new ServiceError('response_too_large', '服务响应超过大小限制');

function declaredLength(response: Response): number | null {
  const header = response.headers.get('content-length');
  if (header === null || !/^\s*\d+\s*$/.test(header)) return null;
  return Number(header.trim());
}

function concatenate(chunks: readonly Uint8Array[], total: number): Uint8Array {
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return bytes;
}

/**
 * Reads the whole body, handing each chunk to `take` as it arrives. The body is refused by its
 * declared length before any byte is read and otherwise as soon as the running total passes the
 * limit (the rest of the body is cancelled, not downloaded).
 */
async function readBodyChunks(
  response: Response,
  limit: number,
  take: (chunk: Uint8Array) => void,
): Promise<void> {
  const declared = declaredLength(response);
  if (declared !== null && declared > limit) {
    await response.body?.cancel().catch(() => undefined);
    throw tooLarge();
  }

  if (response.body === null) {
    const whole = new Uint8Array(await response.arrayBuffer());
    if (whole.byteLength > limit) throw tooLarge();
    take(whole);
    return;
  }

  const reader = response.body.getReader();
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.byteLength;
      if (total > limit) {
        await reader.cancel().catch(() => undefined);
        throw tooLarge();
      }
      take(value);
    }
  } finally {
    reader.releaseLock();
  }
}

/** The whole body as bytes, within the limit (see `readBodyChunks`). */
export async function readResponseBytes(response: Response, limit: number): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  let total = 0;
  await readBodyChunks(response, limit, (chunk) => {
    chunks.push(chunk);
    total += chunk.byteLength;
  });
  return concatenate(chunks, total);
}

const notUtf8 = (cause: unknown) =>
  new ServiceError('bad_response', '服务响应不是有效的 UTF-8 文本', { cause });

/**
 * The body as strict UTF-8: an invalid sequence fails instead of becoming U+FFFD. Each chunk is
 * decoded as it arrives (a sequence split between chunks is carried over by the decoder), so the
 * bytes are never joined into one copy. After an invalid sequence the rest is still read, without
 * decoding, so that a body over the limit is reported as too large whatever it holds.
 */
export async function readResponseText(response: Response, limit: number): Promise<string> {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const pieces: string[] = [];
  let invalid = false;
  let failure: unknown;
  await readBodyChunks(response, limit, (chunk) => {
    if (invalid) return;
    try {
      pieces.push(decoder.decode(chunk, { stream: true }));
    } catch (error) {
      invalid = true;
      failure = error;
    }
  });
  if (invalid) throw notUtf8(failure);
  try {
    // A sequence cut off by the end of the body fails here.
    pieces.push(decoder.decode());
  } catch (error) {
    throw notUtf8(error);
  }
  return pieces.join('');
}

const GATEWAY_ERROR_BODY_LIMIT = 64 * 1024;

interface GatewayErrorBody {
  code?: string;
  message?: string;
  retryable?: boolean;
  retryAfterSeconds?: number;
}

async function readGatewayErrorBody(response: Response): Promise<GatewayErrorBody> {
  try {
    const parsed: unknown = JSON.parse(await readResponseText(response, GATEWAY_ERROR_BODY_LIMIT));
    if (!isJsonObject(parsed)) return {};
    const source = isJsonObject(parsed.error) ? parsed.error : parsed;
    const body: GatewayErrorBody = {};
    if (typeof source.code === 'string' && source.code.length > 0) body.code = source.code;
    if (typeof source.message === 'string') body.message = source.message;
    if (typeof source.retryable === 'boolean') body.retryable = source.retryable;
    if (typeof source.retryAfterSeconds === 'number' && Number.isFinite(source.retryAfterSeconds)) {
      body.retryAfterSeconds = source.retryAfterSeconds;
    }
    return body;
  } catch {
    // An intermediary's HTML page or an unreadable body still maps by status.
    return {};
  }
}

function gatewayErrorCode(status: number, bodyCode: string | undefined): string {
  switch (status) {
    case 400:
      return 'invalid_request';
    case 401:
    case 403:
      return 'authentication_failed';
    case 404:
      return bodyCode ?? 'camera_not_found';
    case 408:
    case 504:
      return 'timeout';
    case 429:
      return 'rate_limited';
    default:
      return bodyCode ?? 'service_unavailable';
  }
}

function retryAfterHeader(response: Response): number | undefined {
  const header = response.headers.get('retry-after')?.trim();
  if (header === undefined || !/^\d+(?:\.\d+)?$/.test(header)) return undefined;
  return Number(header);
}

/** The ServiceError for a non-success answer of the knowledge, factory-live and design gateways. */
export async function gatewayHttpError(
  response: Response,
  fallbackMessage: string,
): Promise<ServiceError> {
  const body = await readGatewayErrorBody(response);
  const status = response.status;
  const message = body.message?.trim() || fallbackMessage;
  const retryable = body.retryable ?? (status === 408 || status === 429 || status >= 500);
  const retryAfterSeconds = body.retryAfterSeconds ?? retryAfterHeader(response);
  return new ServiceError(gatewayErrorCode(status, body.code), message, {
    status,
    retryable,
    ...(retryAfterSeconds === undefined ? {} : { retryAfterSeconds }),
  });
}
