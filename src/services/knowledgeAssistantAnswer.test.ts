import { describe, expect, test } from 'vitest';

import { decodeKnowledgeAnswer } from './knowledgeAssistantAnswer';

const citation = { documentId: 'doc-1', title: '门墙柜一体化设计手册' };

const failure = (value: unknown) => {
  try {
    decodeKnowledgeAnswer(value);
    return null;
  } catch (error) {
    return { code: (error as { code: string }).code, message: (error as Error).message };
  }
};

describe('decodeKnowledgeAnswer', () => {
  test('a full answer: text exactly as sent, citations trimmed where the format says so', () => {
    expect(
      decodeKnowledgeAnswer({
        answer: '  **要点**\n',
        status: 'completed',
        conversationId: 'conv-1',
        citations: [
          {
            documentId: ' doc-1 ',
            title: ' 手册 ',
            sectionId: 'DESIGN_ACADEMY',
            pageNumber: 12,
            excerpt: ' 摘录 ',
          },
          { documentId: 'doc-2', title: '白皮书', pageNumber: null },
        ],
        suggestedQuestions: [' 下一步？ '],
        corpusVersion: '2026-08-04-v1',
        requestId: 'kq-1',
        unknownMember: true,
      }),
    ).toEqual({
      answer: '  **要点**\n',
      status: 'completed',
      conversationId: 'conv-1',
      citations: [
        {
          documentId: 'doc-1',
          title: '手册',
          sectionId: 'DESIGN_ACADEMY',
          pageNumber: 12,
          excerpt: ' 摘录 ',
        },
        { documentId: 'doc-2', title: '白皮书' },
      ],
      suggestedQuestions: ['下一步？'],
      corpusVersion: '2026-08-04-v1',
      requestId: 'kq-1',
    });
  });

  test('an empty answer without lists', () => {
    expect(decodeKnowledgeAnswer({ answer: '' })).toEqual({
      answer: '',
      citations: [],
      suggestedQuestions: [],
    });
  });

  const many = <T>(count: number, item: T) => Array.from({ length: count }, () => item);
  const withCitation = (extra: object) => ({ answer: '', citations: [{ ...citation, ...extra }] });
  const x = (length: number) => 'x'.repeat(length);

  test.for([
    { name: 'not an object', value: [], error: ['bad_response', '知识问答响应格式无效'] },
    { name: 'no answer', value: {}, error: ['bad_response', '响应字段 answer 缺失'] },
    { name: 'answer at 8 Mi characters', value: { answer: x(8_388_608) }, error: null },
    {
      name: 'answer one longer',
      value: { answer: x(8_388_609) },
      error: ['bad_response', '响应字段 answer 超出长度限制'],
    },
    {
      name: '1,000 citations',
      value: { answer: '', citations: many(1_000, citation) },
      error: null,
    },
    {
      name: '1,001 citations',
      value: { answer: '', citations: many(1_001, citation) },
      error: ['response_too_large', '知识问答引用数量过多'],
    },
    {
      name: 'a citation that is not an object',
      value: { answer: '', citations: [citation, 'doc-2'] },
      error: ['bad_response', '引用 2 格式无效'],
    },
    { name: 'documentId of 256', value: withCitation({ documentId: x(256) }), error: null },
    {
      name: 'documentId of 257',
      value: withCitation({ documentId: x(257) }),
      error: ['bad_response', '响应字段 citations[0].documentId 超出长度限制'],
    },
    {
      name: 'a blank title',
      value: withCitation({ title: '  ' }),
      error: ['bad_response', '响应字段 citations[0].title 为空'],
    },
    { name: 'title of 1,024', value: withCitation({ title: x(1_024) }), error: null },
    {
      name: 'title of 1,025',
      value: withCitation({ title: x(1_025) }),
      error: ['bad_response', '响应字段 citations[0].title 超出长度限制'],
    },
    { name: 'sectionId of 256', value: withCitation({ sectionId: x(256) }), error: null },
    {
      name: 'sectionId of 257',
      value: withCitation({ sectionId: x(257) }),
      error: ['bad_response', '响应字段 citations[0].sectionId 超出长度限制'],
    },
    { name: 'page 1', value: withCitation({ pageNumber: 1 }), error: null },
    { name: 'page 100,000', value: withCitation({ pageNumber: 100_000 }), error: null },
    ...[0, 100_001, 2.5, '3'].map((pageNumber) => ({
      name: `page ${JSON.stringify(pageNumber)}`,
      value: withCitation({ pageNumber }),
      error: ['bad_response', '响应字段 citations[0].pageNumber 数值无效'],
    })),
    { name: 'excerpt of 16,384', value: withCitation({ excerpt: x(16_384) }), error: null },
    {
      name: 'excerpt of 16,385',
      value: withCitation({ excerpt: x(16_385) }),
      error: ['bad_response', '响应字段 citations[0].excerpt 超出长度限制'],
    },
    {
      name: '100 suggestions of 2,048',
      value: { answer: '', suggestedQuestions: many(100, x(2_048)) },
      error: null,
    },
    {
      name: '101 suggestions',
      value: { answer: '', suggestedQuestions: many(101, '问') },
      error: ['bad_response', '响应字段 suggestedQuestions 项目过多'],
    },
    {
      name: 'a suggestion of 2,049',
      value: { answer: '', suggestedQuestions: [x(2_049)] },
      error: ['bad_response', '响应字段 suggestedQuestions[0] 超出长度限制'],
    },
    {
      name: 'a blank suggestion',
      value: { answer: '', suggestedQuestions: ['问', ' '] },
      error: ['bad_response', '响应字段 suggestedQuestions[1] 为空'],
    },
    ...(
      [
        ['status', 128],
        ['conversationId', 128],
        ['corpusVersion', 256],
        ['requestId', 256],
      ] as const
    ).flatMap(([field, limit]) => [
      { name: `${field} of ${limit}`, value: { answer: '', [field]: x(limit) }, error: null },
      {
        name: `${field} of ${limit + 1}`,
        value: { answer: '', [field]: x(limit + 1) },
        error: ['bad_response', `响应字段 ${field} 超出长度限制`],
      },
    ]),
  ])('$name', ({ value, error }) => {
    expect(failure(value)).toEqual(error === null ? null : { code: error[0], message: error[1] });
  });
});
