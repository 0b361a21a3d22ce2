/**
 * The final answer of the knowledge assistant, read member by member: the markdown text exactly
 * as sent, the conversation to continue, the cited documents and the suggested follow-ups.
 */
import { ServiceError } from './errors';
import {
  arrayValue,
  isJsonObject,
  numberValue,
  rawStringValue,
  stringArrayValue,
  stringValue,
} from './validation';

export interface KnowledgeCitation {
  readonly documentId: string;
  readonly title: string;
  readonly sectionId?: string;
  readonly pageNumber?: number;
  readonly excerpt?: string;
}

export interface KnowledgeAnswer {
  readonly answer: string;
  readonly status?: string;
  readonly conversationId?: string;
  readonly citations: readonly KnowledgeCitation[];
  readonly suggestedQuestions: readonly string[];
  readonly corpusVersion?: string;
  readonly requestId?: string;
}

export const KNOWLEDGE_ANSWER_MAX_LENGTH = 8_388_608;
export const KNOWLEDGE_CITATIONS_MAX = 1_000;
export const KNOWLEDGE_SUGGESTIONS_MAX = 100;

const isAbsent = (value: unknown) => value === null || value === undefined;

/** An optional text member exactly as sent; absent (or null) gives undefined. */
export function optionalRawString(
  value: unknown,
  field: string,
  maxLength: number,
): string | undefined {
  return isAbsent(value) ? undefined : rawStringValue(value, field, { maxLength });
}

function decodeCitation(value: unknown, index: number): KnowledgeCitation {
  if (!isJsonObject(value)) {
    throw new ServiceError('bad_response', `引用 ${index + 1} 格式无效`);
  }
  const field = (name: string) => `citations[${index}].${name}`;
  const sectionId = optionalRawString(value.sectionId, field('sectionId'), 256);
  const pageNumber = isAbsent(value.pageNumber)
    ? undefined
    : numberValue(value.pageNumber, field('pageNumber'), {
        integer: true,
        minimum: 1,
        maximum: 100_000,
      });
  const excerpt = optionalRawString(value.excerpt, field('excerpt'), 16_384);
  return {
    documentId: stringValue(value.documentId, field('documentId'), { maxLength: 256 }),
    title: stringValue(value.title, field('title'), { maxLength: 1_024 }),
    ...(sectionId === undefined ? {} : { sectionId }),
    ...(pageNumber === undefined ? {} : { pageNumber }),
    ...(excerpt === undefined ? {} : { excerpt }),
  };
}

function decodeCitations(value: unknown): KnowledgeCitation[] {
  if (isAbsent(value)) return [];
  const list = arrayValue(value, 'citations');
  if (list.length > KNOWLEDGE_CITATIONS_MAX) {
    throw new ServiceError('response_too_large', '知识问答引用数量过多');
  }
  return list.map(decodeCitation);
}

export function decodeKnowledgeAnswer(value: unknown): KnowledgeAnswer {
  if (!isJsonObject(value)) throw new ServiceError('bad_response', '知识问答响应格式无效');
  const optional: [keyof KnowledgeAnswer, number][] = [
    ['status', 128],
    ['conversationId', 128],
    ['corpusVersion', 256],
    ['requestId', 256],
  ];
  const texts: Partial<Record<keyof KnowledgeAnswer, string>> = {};
  for (const [name, maxLength] of optional) {
    const text = optionalRawString(value[name], name, maxLength);
    if (text !== undefined) texts[name] = text;
  }
  return {
    answer: rawStringValue(value.answer, 'answer', { maxLength: KNOWLEDGE_ANSWER_MAX_LENGTH }),
    ...texts,
    citations: decodeCitations(value.citations),
    suggestedQuestions: stringArrayValue(value.suggestedQuestions, 'suggestedQuestions', {
      optional: true,
      maximumItems: KNOWLEDGE_SUGGESTIONS_MAX,
    }),
  };
}
