/**
 * The event-stream parser of knowledge answers. Text arrives in pieces of any size, split
 * anywhere (inside a line, between a carriage return and its line feed); every chunking of one
 * stream yields the same events. Each line, each event and each event name is bounded, so a
 * broken or hostile server cannot grow the buffers without limit.
 *
 * Lines end in LF, CRLF or a lone CR, as event streams define them. The stream ends at its
 * `completed` event: anything after it is ignored.
 */
import {
  decodeKnowledgeAnswer,
  optionalRawString,
  type KnowledgeAnswer,
} from './knowledgeAssistantAnswer';
import { ServiceError } from './errors';
import { booleanValue, isJsonObject, numberValue, rawStringValue, stringValue } from './validation';

export type KnowledgeStreamingStage = 'retrieving' | 'analyzing' | 'generating';

export type KnowledgeStreamEvent =
  | { readonly type: 'metadata'; readonly requestId?: string; readonly status?: string }
  | { readonly type: 'progress'; readonly stage: string; readonly message?: string }
  | { readonly type: 'delta'; readonly delta: string }
  | { readonly type: 'completed'; readonly answer: KnowledgeAnswer };

export const KNOWLEDGE_STREAM_LINE_MAX_BYTES = 512 * 1024;
export const KNOWLEDGE_STREAM_EVENT_MAX_BYTES = 512 * 1024;
export const KNOWLEDGE_STREAM_EVENT_NAME_MAX_BYTES = 128;
export const KNOWLEDGE_DELTA_MAX_LENGTH = 524_288;

const BYTE_ORDER_MARK = '\uFEFF';
const KNOWN_EVENTS: ReadonlySet<string> = new Set([
  'metadata',
  'progress',
  'delta',
  'message',
  'completed',
  'error',
]);

const lineTooLong = () => new ServiceError('response_too_large', '流式响应单行过长');
const eventTooLarge = () => new ServiceError('response_too_large', '流式事件内容过长');
const nameTooLong = () => new ServiceError('malformed_stream', '流式事件名称过长');

/**
 * UTF-8 length of `text[start, end)`. Each half of a surrogate pair counts 2 bytes, so a pair
 * counts 4 even when a chunk boundary separates its halves.
 */
export function utf8Length(text: string, start = 0, end = text.length): number {
  let bytes = 0;
  for (let index = start; index < end; index += 1) {
    const unit = text.charCodeAt(index);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800 || (unit >= 0xd800 && unit <= 0xdfff)) bytes += 2;
    else bytes += 3;
  }
  return bytes;
}

/** Whether `text[start, end)` may exceed `limit` UTF-8 bytes (no code unit takes more than 3). */
function exceedsBytes(text: string, start: number, end: number, limit: number): boolean {
  if ((end - start) * 3 <= limit) return false;
  return utf8Length(text, start, end) > limit;
}

function decodeEventData(name: string, payload: string): KnowledgeStreamEvent | null {
  let data: unknown;
  try {
    data = JSON.parse(payload);
  } catch (error) {
    throw new ServiceError('malformed_stream', '流式响应格式无效', { cause: error });
  }
  if (!isJsonObject(data)) throw new ServiceError('malformed_stream', '流式事件格式无效');

  switch (name) {
    case 'metadata': {
      const requestId = optionalRawString(data.requestId, 'requestId', 256);
      const status = optionalRawString(data.status, 'status', 128);
      return {
        type: 'metadata',
        ...(requestId === undefined ? {} : { requestId }),
        ...(status === undefined ? {} : { status }),
      };
    }
    case 'progress': {
      const message = optionalRawString(data.message, 'message', 2_048);
      return {
        type: 'progress',
        stage: stringValue(data.stage, 'stage', { maxLength: 128 }),
        ...(message === undefined ? {} : { message }),
      };
    }
    case 'delta':
    case 'message': {
      const delta = rawStringValue(data.delta, 'delta', { maxLength: KNOWLEDGE_DELTA_MAX_LENGTH });
      return delta === '' ? null : { type: 'delta', delta };
    }
    case 'completed':
      return { type: 'completed', answer: decodeKnowledgeAnswer(data) };
    case 'error':
      throw remoteError(data);
    default:
      return null;
  }
}

function remoteError(data: Record<string, unknown>): ServiceError {
  const code = optionalRawString(data.code, 'code', 256)?.trim();
  const message = stringValue(data.message, 'message', { maxLength: 2_048 });
  const retryable = booleanValue(data.retryable, 'retryable', true) ?? false;
  const retryAfterSeconds =
    data.retryAfterSeconds === null || data.retryAfterSeconds === undefined
      ? undefined
      : numberValue(data.retryAfterSeconds, 'retryAfterSeconds', { minimum: 0 });
  return new ServiceError(code || 'remote_error', message, {
    retryable,
    ...(retryAfterSeconds === undefined ? {} : { retryAfterSeconds }),
  });
}

export class KnowledgeSseParser {
  /** The unfinished line, in the pieces it arrived in, and its UTF-8 length. */
  #partial: string[] = [];
  #partialBytes = 0;
  /** A CR ended the last piece: a LF at the start of the next one belongs to it. */
  #afterCarriageReturn = false;
  #beforeFirstCharacter = true;

  #eventName = '';
  #dataLines: string[] = [];
  /**
   * The event's size as the limit counts it (each data value's UTF-8 bytes plus one). Lines are
   * counted exactly only once their bound (3 bytes per code unit) could pass the limit.
   */
  #eventBytes = 0;
  #countedLines = 0;
  #uncountedUnits = 0;

  #answer: KnowledgeAnswer | null = null;
  /** A failure met after events of the same piece; thrown by the next call. */
  #heldFailure: unknown = null;

  /** The answer of the `completed` event, once it has arrived. */
  get answer(): KnowledgeAnswer | null {
    return this.#answer;
  }

  /**
   * The complete events in `text` and what was buffered before it. When a failure follows
   * events of the same piece, those events are returned and the failure is thrown by the next
   * call (`throwIfFailed` asks at once). A failure is final: every later call throws it.
   */
  feed(text: string): KnowledgeStreamEvent[] {
    this.throwIfFailed();
    const events: KnowledgeStreamEvent[] = [];
    try {
      this.#scan(text, events);
    } catch (error) {
      this.#heldFailure = error;
      if (events.length === 0) throw error;
    }
    return events;
  }

  /** The events of the rest of the stream; fails when no `completed` event has arrived. */
  finish(): KnowledgeStreamEvent[] {
    this.throwIfFailed();
    const events: KnowledgeStreamEvent[] = [];
    if (this.#answer === null) {
      const rest = this.#partial.join('');
      this.#partial = [];
      this.#partialBytes = 0;
      this.#line(rest, 0, rest.length, events);
      this.#dispatch(events);
    }
    if (this.#answer === null) {
      throw new ServiceError('malformed_stream', '流式响应未完整结束', { retryable: true });
    }
    return events;
  }

  throwIfFailed(): void {
    if (this.#heldFailure !== null) throw this.#heldFailure;
  }

  #scan(text: string, events: KnowledgeStreamEvent[]): void {
    let start = 0;
    if (this.#beforeFirstCharacter && text.length > 0) {
      this.#beforeFirstCharacter = false;
      if (text.startsWith(BYTE_ORDER_MARK)) start = 1;
    }
    if (this.#afterCarriageReturn && start < text.length) {
      this.#afterCarriageReturn = false;
      if (text.charCodeAt(start) === 0x0a) start += 1;
    }

    let nextLf = text.indexOf('\n', start);
    let nextCr = text.indexOf('\r', start);
    while (this.#answer === null && (nextLf >= 0 || nextCr >= 0)) {
      const end = nextCr >= 0 && (nextLf < 0 || nextCr < nextLf) ? nextCr : nextLf;
      if (exceedsBytes(text, start, end, KNOWLEDGE_STREAM_LINE_MAX_BYTES - this.#partialBytes)) {
        throw lineTooLong();
      }
      if (this.#partial.length === 0) {
        this.#line(text, start, end, events);
      } else {
        const line = this.#partial.join('') + text.slice(start, end);
        this.#partial = [];
        this.#partialBytes = 0;
        this.#line(line, 0, line.length, events);
      }

      start = end + 1;
      if (end === nextCr) {
        if (start === text.length) this.#afterCarriageReturn = true;
        else if (text.charCodeAt(start) === 0x0a) start += 1;
        nextCr = text.indexOf('\r', start);
      }
      if (nextLf >= 0 && nextLf < start) nextLf = text.indexOf('\n', start);
    }
    if (this.#answer !== null || start >= text.length) return;

    const restBytes = utf8Length(text, start);
    if (this.#partialBytes + restBytes > KNOWLEDGE_STREAM_LINE_MAX_BYTES) throw lineTooLong();
    this.#partial.push(start === 0 ? text : text.slice(start));
    this.#partialBytes += restBytes;
  }

  /** The line `text[start, end)`; only `event` and `data` fields are read. */
  #line(text: string, start: number, end: number, events: KnowledgeStreamEvent[]): void {
    if (start === end) {
      this.#dispatch(events);
      return;
    }
    const isData = text.startsWith('data', start);
    if (!isData && !text.startsWith('event', start)) return; // comments and other fields
    const fieldEnd = start + (isData ? 4 : 5);
    if (fieldEnd > end || (fieldEnd < end && text.charCodeAt(fieldEnd) !== 0x3a)) return;
    let valueStart = fieldEnd + 1;
    if (valueStart < end && text.charCodeAt(valueStart) === 0x20) valueStart += 1;
    const value = valueStart >= end ? '' : text.slice(valueStart, end);

    if (!isData) {
      if (utf8Length(value) > KNOWLEDGE_STREAM_EVENT_NAME_MAX_BYTES) throw nameTooLong();
      this.#eventName = value;
      return;
    }
    this.#dataLines.push(value);
    this.#uncountedUnits += value.length;
    const uncountedLines = this.#dataLines.length - this.#countedLines;
    if (
      this.#eventBytes + this.#uncountedUnits * 3 + uncountedLines >
      KNOWLEDGE_STREAM_EVENT_MAX_BYTES
    ) {
      for (let index = this.#countedLines; index < this.#dataLines.length; index += 1) {
        this.#eventBytes += utf8Length(this.#dataLines[index]) + 1;
      }
      this.#countedLines = this.#dataLines.length;
      this.#uncountedUnits = 0;
      if (this.#eventBytes > KNOWLEDGE_STREAM_EVENT_MAX_BYTES) throw eventTooLarge();
    }
  }

  #dispatch(events: KnowledgeStreamEvent[]): void {
    const name = this.#eventName || 'message';
    const dataLines = this.#dataLines;
    this.#eventName = '';
    this.#dataLines = [];
    this.#eventBytes = 0;
    this.#countedLines = 0;
    this.#uncountedUnits = 0;
    if (dataLines.length === 0) return;

    const payload = dataLines.length === 1 ? dataLines[0] : dataLines.join('\n');
    if (payload === '[DONE]' || !KNOWN_EVENTS.has(name)) return;
    const event = decodeEventData(name, payload);
    if (event === null) return;
    if (event.type === 'completed') this.#answer = event.answer;
    events.push(event);
  }
}
