import { describe, expect, test } from 'vitest';

import { ServiceError } from './errors';
import { KnowledgeSseParser, type KnowledgeStreamEvent } from './knowledgeSseParser';

const encoder = new TextEncoder();
const completed = (answer = '好') => `event: completed\ndata: ${JSON.stringify({ answer })}\n\n`;
const delta = (text: string) => `event: delta\ndata: ${JSON.stringify({ delta: text })}\n\n`;

interface Outcome {
  readonly events: readonly KnowledgeStreamEvent[];
  readonly failure?: { code: string; message: string };
}

/** Decodes byte chunks as the client does and runs the parser to the end of the stream. */
function run(chunks: readonly Uint8Array[]): Outcome {
  const parser = new KnowledgeSseParser();
  const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  const events: KnowledgeStreamEvent[] = [];
  try {
    for (const chunk of chunks) {
      events.push(...parser.feed(decoder.decode(chunk, { stream: true })));
      parser.throwIfFailed();
      if (parser.answer !== null) return { events };
    }
    events.push(...parser.feed(decoder.decode()));
    parser.throwIfFailed();
    events.push(...parser.finish());
    return { events };
  } catch (error) {
    if (!(error instanceof ServiceError)) throw error;
    return { events, failure: { code: error.code, message: error.message } };
  }
}

function split(bytes: Uint8Array, cuts: readonly number[]): Uint8Array[] {
  const edges = [0, ...cuts, bytes.length];
  return edges.slice(1).map((end, index) => bytes.subarray(edges[index], end));
}

/** The unsplit stream, every two-piece and three-piece split, and one byte per chunk. */
function* chunkings(bytes: Uint8Array): Generator<Uint8Array[]> {
  yield [bytes];
  for (let first = 1; first < bytes.length; first += 1) {
    yield split(bytes, [first]);
    for (let second = first + 1; second < bytes.length; second += 1) {
      yield split(bytes, [first, second]);
    }
  }
  yield split(
    bytes,
    Array.from({ length: bytes.length - 1 }, (_, index) => index + 1),
  );
}

const answerEvent = (answer: string, extra: object = {}): KnowledgeStreamEvent => ({
  type: 'completed',
  answer: { answer, citations: [], suggestedQuestions: [], ...extra },
});

interface Fixture {
  readonly name: string;
  readonly stream: string | Uint8Array;
  readonly expected: Outcome;
}

const FIXTURES: readonly Fixture[] = [
  {
    name: 'every event kind, CRLF line ends and a multi-byte answer',
    stream:
      'event: metadata\r\ndata: {"requestId":"kq-1","status":"accepted"}\r\n\r\n' +
      'event: progress\r\ndata: {"stage":"retrieving","message":"正在检索"}\r\n\r\n' +
      'event: delta\r\ndata: {"delta":" 维尔墨 🪵"}\r\n\r\n' +
      'event: completed\r\ndata: {"answer":" 维尔墨 🪵"}\r\n\r\n',
    expected: {
      events: [
        { type: 'metadata', requestId: 'kq-1', status: 'accepted' },
        { type: 'progress', stage: 'retrieving', message: '正在检索' },
        { type: 'delta', delta: ' 维尔墨 🪵' },
        answerEvent(' 维尔墨 🪵'),
      ],
    },
  },
  {
    name: 'lone CR line ends, a heartbeat among them',
    stream: ':hb\rdata: {"delta":"甲"}\r\r' + completed().replaceAll('\n', '\r'),
    expected: { events: [{ type: 'delta', delta: '甲' }, answerEvent('好')] },
  },
  {
    name: 'a byte-order mark before the first line only',
    stream: '\uFEFF' + delta('一') + '\uFEFFdata: {"delta":"lost"}\n\n' + completed(),
    expected: { events: [{ type: 'delta', delta: '一' }, answerEvent('好')] },
  },
  {
    name: 'unnamed events, [DONE], unknown names and fields, an empty delta',
    stream:
      ': heartbeat\n\ndata: {"delta":"a"}\n\nevent:\ndata: {"delta":"b"}\n\n' +
      'data: [DONE]\n\nevent: usage\ndata: not json\n\nid: 7\nretry: 10\ndata:{"delta":"c"}\n\n' +
      delta('') +
      completed('abc'),
    expected: {
      events: [
        { type: 'delta', delta: 'a' },
        { type: 'delta', delta: 'b' },
        { type: 'delta', delta: 'c' },
        answerEvent('abc'),
      ],
    },
  },
  {
    name: 'field names matched exactly',
    stream:
      'event: delta\nData: {"delta":"x"}\ndatabase: {"delta":"x"}\n data: {"delta":"x"}\n' +
      'eventual: completed\ndata:{"delta":"y"}\ndata\n\n' +
      completed(),
    expected: { events: [{ type: 'delta', delta: 'y' }, answerEvent('好')] },
  },
  {
    name: 'data lines joined by a line feed',
    stream: 'event: delta\ndata: {"delta":\ndata:"x"}\n\n' + completed(),
    expected: { events: [{ type: 'delta', delta: 'x' }, answerEvent('好')] },
  },
  {
    name: 'a final event without its blank line',
    stream: delta('a') + 'event: completed\ndata: {"answer":"a"}',
    expected: { events: [{ type: 'delta', delta: 'a' }, answerEvent('a')] },
  },
  {
    name: 'anything after completed',
    stream: completed('done') + delta('late') + 'data: {broken\n\n' + ':'.repeat(600_000),
    expected: { events: [answerEvent('done')] },
  },
  {
    name: 'no completed event',
    stream: delta('半'),
    expected: {
      events: [{ type: 'delta', delta: '半' }],
      failure: { code: 'malformed_stream', message: '流式响应未完整结束' },
    },
  },
  {
    name: 'an error event after some text',
    stream:
      delta('部分') +
      'event: error\ndata: {"code":"quota_exceeded","message":" 今日额度已用完 ","retryable":true,"retryAfterSeconds":30}\n\n' +
      completed(),
    expected: {
      events: [{ type: 'delta', delta: '部分' }],
      failure: { code: 'quota_exceeded', message: '今日额度已用完' },
    },
  },
  {
    name: 'a payload that is not JSON',
    stream: 'event: delta\ndata: {"delta":"a",\ndata: "n":1\ndata: 2}\n\n',
    expected: { events: [], failure: { code: 'malformed_stream', message: '流式响应格式无效' } },
  },
  {
    name: 'a JSON payload that is not an object',
    stream: 'data: ["a"]\n\n',
    expected: { events: [], failure: { code: 'malformed_stream', message: '流式事件格式无效' } },
  },
];

describe('KnowledgeSseParser', () => {
  test.for(FIXTURES)('$name: every chunking yields the same outcome', ({ stream, expected }) => {
    const bytes = typeof stream === 'string' ? encoder.encode(stream) : stream;
    // The large tail of one fixture would make thousands of splits slow; it gets fewer.
    const all = bytes.length < 600 ? chunkings(bytes) : [[bytes], split(bytes, [3, 500, 9_000])];
    for (const chunks of all) {
      expect(run(chunks)).toEqual(expected);
    }
  });

  test('an error event carries its flags; without a code it is remote_error', () => {
    const parser = new KnowledgeSseParser();
    expect(() =>
      parser.feed(
        'event: error\ndata: {"code":"quota","message":"额度","retryable":true,"retryAfterSeconds":30}\n\n',
      ),
    ).toThrow(expect.objectContaining({ retryable: true, retryAfterSeconds: 30 }));
    expect(() =>
      new KnowledgeSseParser().feed('event: error\ndata: {"message":"坏了"}\n\n'),
    ).toThrow(expect.objectContaining({ code: 'remote_error', message: '坏了', retryable: false }));
  });

  test('a failure is final', () => {
    const parser = new KnowledgeSseParser();
    expect(() => parser.feed('data: nope\n\n')).toThrow('流式响应格式无效');
    expect(() => parser.feed(completed())).toThrow('流式响应格式无效');
    expect(() => parser.finish()).toThrow('流式响应格式无效');
  });

  test('the end without completed is retryable', () => {
    const parser = new KnowledgeSseParser();
    parser.feed(delta('a'));
    expect(() => parser.finish()).toThrow(expect.objectContaining({ retryable: true }));
  });
});

describe('KnowledgeSseParser limits', () => {
  const LIMIT = 512 * 1024;
  const failure = (chunks: string[]) => {
    try {
      const parser = new KnowledgeSseParser();
      for (const chunk of chunks) parser.feed(chunk);
      parser.throwIfFailed();
      return null;
    } catch (error) {
      return (error as ServiceError).message;
    }
  };

  test.for([
    { name: 'a line of 512 KiB', chunks: [`:${'x'.repeat(LIMIT - 1)}\n`], expected: null },
    {
      name: 'a line one byte longer',
      chunks: [`:${'x'.repeat(LIMIT)}\n`],
      expected: '流式响应单行过长',
    },
    {
      name: 'a line of 512 KiB in multi-byte characters, across chunks',
      chunks: [':' + 'x'.repeat(LIMIT - 1 - 3 * 1000), '维'.repeat(1000), '\n'],
      expected: null,
    },
    {
      name: 'the same line one byte longer',
      chunks: [':' + 'x'.repeat(LIMIT - 3 * 1000), '维'.repeat(1000), '\n'],
      expected: '流式响应单行过长',
    },
    {
      name: 'an unfinished line over the limit, before its end arrives',
      chunks: [':' + 'x'.repeat(LIMIT / 2), 'x'.repeat(LIMIT / 2)],
      expected: '流式响应单行过长',
    },
    {
      name: 'an event name of 128 bytes',
      chunks: [`event: ${'名'.repeat(42)}xx\ndata: {}\n\n`],
      expected: null,
    },
    {
      name: 'an event name of 129 bytes',
      chunks: [`event: ${'名'.repeat(43)}\ndata: {}\n\n`],
      expected: '流式事件名称过长',
    },
  ])('$name', ({ chunks, expected }) => {
    expect(failure(chunks)).toBe(expected);
  });

  /**
   * One delta event of two data lines whose sizes (each value's bytes plus one) add up to
   * `total`; the line feed that joins them falls between JSON members.
   */
  function eventOfSize(total: number): string {
    const first = `{"delta":"a","p":"${'p'.repeat(200_000)}",`;
    const secondLength = total - (first.length + 1) - 1;
    const second = `"q":"${'q'.repeat(secondLength - '"q":""}'.length)}"}`;
    return `event: delta\ndata: ${first}\ndata: ${second}\n\n`;
  }

  test('event data of 512 KiB passes and one byte more fails', () => {
    expect(new KnowledgeSseParser().feed(eventOfSize(LIMIT))).toEqual([
      { type: 'delta', delta: 'a' },
    ]);
    expect(() => new KnowledgeSseParser().feed(eventOfSize(LIMIT + 1))).toThrow('流式事件内容过长');
  });

  test.for([
    { name: 'requestId', event: 'metadata', field: 'requestId', limit: 256 },
    { name: 'status', event: 'metadata', field: 'status', limit: 128 },
    { name: 'stage', event: 'progress', field: 'stage', limit: 128 },
    { name: 'progress message', event: 'progress', field: 'message', limit: 2_048 },
    { name: 'error code', event: 'error', field: 'code', limit: 256 },
    { name: 'error message', event: 'error', field: 'message', limit: 2_048 },
  ])('$name: $limit characters pass, one more fails', ({ event, field, limit }) => {
    const feed = (length: number) => {
      const data: Record<string, string> = {
        stage: 's',
        message: 'm',
        [field]: 'x'.repeat(length),
      };
      return () =>
        new KnowledgeSseParser().feed(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
    };
    const tooLong = `响应字段 ${field} 超出长度限制`;
    if (event === 'error') expect(feed(limit)).not.toThrow(tooLong);
    else expect(feed(limit)).not.toThrow();
    expect(feed(limit + 1)).toThrow(tooLong);
  });
});
