/**
 * The request body of one knowledge question: the question, the conversation to continue, a
 * bounded slice of the conversation so far and the document sections to search. Lengths are
 * counted in Unicode scalar values, so a question of Chinese text and emoji is measured as the
 * server measures it.
 */
import { ServiceError } from './errors';

export interface KnowledgeHistoryItem {
  readonly role: 'user' | 'assistant';
  readonly content: string;
  readonly isStreaming?: boolean;
}

export interface KnowledgeRequest {
  readonly question: string;
  readonly conversationId?: string;
  readonly history?: readonly KnowledgeHistoryItem[];
  readonly sectionIds?: readonly string[];
  readonly locale?: string;
}

export interface KnowledgeRequestBody {
  question: string;
  conversationId?: string;
  history?: { role: 'user' | 'assistant'; content: string }[];
  sectionIds?: string[];
  locale: 'zh-CN';
}

export const KNOWLEDGE_QUESTION_MAX_SCALARS = 1_000;
export const KNOWLEDGE_HISTORY_MAX_ITEMS = 12;
export const KNOWLEDGE_HISTORY_ITEM_MAX_SCALARS = 2_000;
export const KNOWLEDGE_HISTORY_MAX_SCALARS = 20_000;
export const KNOWLEDGE_LOCALE = 'zh-CN';

export const KNOWLEDGE_SECTION_IDS: readonly string[] = [
  'brandCredentials',
  'productMaterials',
  'designAcademy',
  'salesEnablement',
  'storeOperations',
  'orderDelivery',
];

const CONVERSATION_ID = /^[A-Za-z0-9_-]{1,128}$/;

const invalidRequest = (message: string) => new ServiceError('invalid_request', message);

/** The number of Unicode scalar values (a surrogate pair counts once). */
export function scalarLength(text: string): number {
  let count = 0;
  for (let index = 0; index < text.length; index += 1) {
    const unit = text.charCodeAt(index);
    if (unit >= 0xd800 && unit <= 0xdbff && index + 1 < text.length) {
      const next = text.charCodeAt(index + 1);
      if (next >= 0xdc00 && next <= 0xdfff) index += 1;
    }
    count += 1;
  }
  return count;
}

/** The first `limit` scalar values of `text`, never splitting a surrogate pair. */
export function scalarPrefix(text: string, limit: number): string {
  let count = 0;
  let index = 0;
  while (index < text.length && count < limit) {
    const unit = text.charCodeAt(index);
    const pair =
      unit >= 0xd800 &&
      unit <= 0xdbff &&
      index + 1 < text.length &&
      text.charCodeAt(index + 1) >= 0xdc00 &&
      text.charCodeAt(index + 1) <= 0xdfff;
    index += pair ? 2 : 1;
    count += 1;
  }
  return text.slice(0, index);
}

function boundedHistory(
  history: readonly KnowledgeHistoryItem[],
): { role: 'user' | 'assistant'; content: string }[] {
  const kept: { role: 'user' | 'assistant'; content: string }[] = [];
  let budget = KNOWLEDGE_HISTORY_MAX_SCALARS;
  for (let index = history.length - 1; index >= 0; index -= 1) {
    if (kept.length === KNOWLEDGE_HISTORY_MAX_ITEMS || budget <= 0) break;
    const item = history[index];
    if (item.isStreaming || (item.role !== 'user' && item.role !== 'assistant')) continue;
    const trimmed = item.content.trim();
    if (trimmed === '') continue;
    const content = scalarPrefix(
      trimmed,
      Math.min(KNOWLEDGE_HISTORY_ITEM_MAX_SCALARS, budget),
    ).trim();
    if (content === '') continue;
    budget -= scalarLength(content);
    kept.push({ role: item.role, content });
  }
  return kept.reverse();
}

function checkedSectionIds(sectionIds: readonly string[]): string[] {
  const unique: string[] = [];
  for (const raw of sectionIds) {
    const id = raw.trim();
    if (!KNOWLEDGE_SECTION_IDS.includes(id)) throw invalidRequest('资料范围无效');
    if (!unique.includes(id)) unique.push(id);
  }
  return unique;
}

export function createKnowledgeRequestBody(request: KnowledgeRequest): KnowledgeRequestBody {
  const question = request.question.trim();
  if (question === '') throw invalidRequest('问题不能为空');
  if (scalarLength(question) > KNOWLEDGE_QUESTION_MAX_SCALARS) throw invalidRequest('问题内容过长');
  if (request.locale !== undefined && request.locale.trim() !== KNOWLEDGE_LOCALE) {
    throw invalidRequest('暂不支持该语言');
  }

  const conversationId = request.conversationId?.trim();
  const history = boundedHistory(request.history ?? []);
  const sectionIds = checkedSectionIds(request.sectionIds ?? []);
  return {
    question,
    ...(conversationId !== undefined && CONVERSATION_ID.test(conversationId)
      ? { conversationId }
      : {}),
    ...(history.length > 0 ? { history } : {}),
    ...(sectionIds.length > 0 ? { sectionIds } : {}),
    locale: KNOWLEDGE_LOCALE,
  };
}
