import { describe, expect, test } from 'vitest';

import {
  createKnowledgeRequestBody,
  type KnowledgeHistoryItem,
  type KnowledgeRequest,
} from './knowledgeAssistantRequest';

const body = (request: Partial<KnowledgeRequest>) =>
  createKnowledgeRequestBody({ question: '门板颜色', ...request });

const failure = (request: Partial<KnowledgeRequest>) => {
  try {
    body(request);
    return null;
  } catch (error) {
    return { code: (error as { code: string }).code, message: (error as Error).message };
  }
};

describe('createKnowledgeRequestBody', () => {
  test('a plain question: trimmed, locale always zh-CN, nothing else sent', () => {
    expect(JSON.stringify(body({ question: '  量尺流程？\n' }))).toBe(
      '{"question":"量尺流程？","locale":"zh-CN"}',
    );
  });

  test.for([
    { name: 'blank', question: ' \n\t ', message: '问题不能为空' },
    { name: '1,000 emoji (2,000 code units)', question: '🪵'.repeat(1_000), message: null },
    { name: '1,001 scalar values', question: '维'.repeat(1_001), message: '问题内容过长' },
    { name: '1,000 after trimming', question: `  ${'a'.repeat(1_000)}  `, message: null },
  ])('question: $name', ({ question, message }) => {
    expect(failure({ question })).toEqual(
      message === null ? null : { code: 'invalid_request', message },
    );
  });

  test.for([
    { locale: 'zh-CN', message: null },
    { locale: ' zh-CN ', message: null },
    { locale: 'en-US', message: '暂不支持该语言' },
    { locale: '', message: '暂不支持该语言' },
  ])('locale "$locale"', ({ locale, message }) => {
    expect(failure({ locale })?.message ?? null).toBe(message);
  });

  test.for([
    { id: ' conv_2026-08-A ', sent: 'conv_2026-08-A' },
    { id: 'x'.repeat(128), sent: 'x'.repeat(128) },
    { id: 'x'.repeat(129), sent: undefined },
    { id: 'conv 1', sent: undefined },
    { id: 'conv/1', sent: undefined },
    { id: '会话1', sent: undefined },
    { id: '   ', sent: undefined },
  ])('conversationId "$id"', ({ id, sent }) => {
    expect(body({ conversationId: id }).conversationId).toBe(sent);
  });

  test('section ids: trimmed, checked, first occurrence kept, none sent for an empty list', () => {
    expect(
      body({ sectionIds: [' orderDelivery', 'designAcademy', 'orderDelivery '] }).sectionIds,
    ).toEqual(['orderDelivery', 'designAcademy']);
    expect(body({ sectionIds: [] })).not.toHaveProperty('sectionIds');
    expect(failure({ sectionIds: ['orderDelivery', 'ORDER_DELIVERY'] })).toEqual({
      code: 'invalid_request',
      message: '资料范围无效',
    });
  });
});

describe('request history', () => {
  const turn = (index: number): KnowledgeHistoryItem => ({
    role: index % 2 === 0 ? 'user' : 'assistant',
    content: `消息 ${index}`,
  });

  test('of 30 messages, the newest 12 that qualify are sent oldest first', () => {
    const history = Array.from({ length: 30 }, (_, index) => turn(index));
    history[27] = { ...history[27], content: '  \n ' };
    history[25] = { ...history[25], isStreaming: true };
    history[22] = { role: 'system' as 'user', content: '系统提示' };
    expect(body({ history }).history).toEqual(
      [14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 26, 28, 29].slice(-12).map((index) => ({
        role: turn(index).role,
        content: `消息 ${index}`,
      })),
    );
  });

  test('each item is cut to 2,000 scalar values, never inside a surrogate pair, then trimmed', () => {
    const long = `${'a'.repeat(1_999)}🪵${'b'.repeat(10)}`;
    const spaced = `${'c'.repeat(1_999)} ${'d'.repeat(10)}`;
    const [first, second] = body({
      history: [
        { role: 'user', content: long },
        { role: 'assistant', content: spaced },
      ],
    }).history!;
    expect(first.content).toBe(`${'a'.repeat(1_999)}🪵`);
    expect(second.content).toBe('c'.repeat(1_999));
  });

  test('the budget of 20,000 scalar values: the last item kept is cut to what remains', () => {
    const full = (letter: string) => ({ role: 'user' as const, content: letter.repeat(2_500) });
    const history = [full('z'), ...'abcdefghij'.split('').map(full)];
    const sent = body({ history }).history!;
    expect(sent).toHaveLength(10);
    expect(sent.map((item) => item.content.length)).toEqual(Array(10).fill(2_000));
    expect(sent[0].content[0]).toBe('a');

    const uneven = [full('y'), { role: 'user' as const, content: 'w'.repeat(500) }];
    const nineteen = Array.from({ length: 9 }, () => full('x'));
    const cut = body({ history: [...uneven, ...nineteen] }).history!;
    // 9 × 2,000 + 500 leaves 1,500 for the oldest, which is cut to that.
    expect(cut.map((item) => item.content.length)).toEqual([1_500, 500, ...Array(9).fill(2_000)]);
  });

  test('nothing is sent when no item qualifies', () => {
    expect(
      body({ history: [{ role: 'assistant', content: '...', isStreaming: true }] }),
    ).not.toHaveProperty('history');
  });
});
