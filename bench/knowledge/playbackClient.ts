// Stands in for src/services/knowledgeAssistant in the render benchmark's page: the same
// exports the page uses, with a client that plays the plan the benchmark set.
import type { KnowledgeAnswer } from '../../src/services/knowledgeAssistantAnswer';
import type { KnowledgeStreamEvent } from '../../src/services/knowledgeSseParser';

export type {
  KnowledgeAnswer,
  KnowledgeCitation,
} from '../../src/services/knowledgeAssistantAnswer';
export type { KnowledgeHistoryItem } from '../../src/services/knowledgeAssistantRequest';

interface Plan {
  readonly answer: string;
  readonly deltas: readonly string[];
  readonly deltasPerRead: number;
  readonly readPauseMs: number;
}

const pause = (ms: number) => new Promise((settle) => setTimeout(settle, ms));

export class KnowledgeAssistantClient {
  async *stream(): AsyncGenerator<KnowledgeStreamEvent, KnowledgeAnswer> {
    const plan = (window as unknown as { __knowledgeBench: { plan: Plan } }).__knowledgeBench.plan;
    yield { type: 'progress', stage: 'generating' };
    for (let index = 0; index < plan.deltas.length; index += plan.deltasPerRead) {
      await pause(plan.readPauseMs);
      for (const delta of plan.deltas.slice(index, index + plan.deltasPerRead)) {
        yield { type: 'delta', delta };
      }
    }
    await pause(plan.readPauseMs);
    const answer = { answer: plan.answer, citations: [], suggestedQuestions: [] };
    yield { type: 'completed', answer };
    return answer;
  }
}
