import { useCallback, useEffect, useRef, useState } from 'react';

import { isServiceError } from '../services/errors';
import {
  KnowledgeAssistantClient,
  type KnowledgeCitation,
  type KnowledgeHistoryItem,
} from '../services/knowledgeAssistant';

/** One message of the conversation: plain text from the user, markdown from the assistant. */
export interface ChatMessage {
  readonly id: string;
  readonly role: 'user' | 'assistant';
  readonly content: string;
  readonly isStreaming?: boolean;
  readonly citations?: readonly KnowledgeCitation[];
  readonly suggestedQuestions?: readonly string[];
  readonly error?: string;
}

export interface KnowledgeConversation {
  readonly messages: readonly ChatMessage[];
  readonly running: boolean;
  readonly stage: string | null;
  readonly stageMessage: string | null;
  /** Asks a question; ignored when blank or while an answer is running. */
  ask(question: string): void;
  /** Cancels the running answer, keeping what arrived. */
  stop(): void;
  /** Cancels any running answer and starts an empty conversation. */
  reset(): void;
  /** Asks again the nearest user question before the given answer. */
  retry(answerId: string): void;
}

export const STOPPED_ANSWER = '已停止本次回答。';
export const INTERRUPTED_ANSWER = '回答暂时中断，请重新提问';

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** Creation time in milliseconds, "-", and seven random base-36 characters. */
export function createMessageId(now = Date.now()): string {
  let suffix = '';
  for (let index = 0; index < 7; index += 1) suffix += BASE36[Math.floor(Math.random() * 36)];
  return `${now}-${suffix}`;
}

function historyOf(messages: readonly ChatMessage[]): KnowledgeHistoryItem[] {
  return messages
    .filter((message) => !message.isStreaming && message.error === undefined)
    .map(({ role, content }) => ({ role, content }));
}

interface RunningAnswer {
  readonly id: string;
  readonly controller: AbortController;
  text: string;
  frame: number | null;
}

/**
 * The conversation of the knowledge page: one answer at a time, streamed into its message with
 * at most one update per animation frame. Leaving the page cancels the running answer; the
 * server keeps the context through the conversation id.
 */
export function useKnowledgeConversation(onSettled: () => void): KnowledgeConversation {
  const [client] = useState(() => new KnowledgeAssistantClient());
  const [messages, setMessages] = useState<readonly ChatMessage[]>([]);
  const [running, setRunning] = useState(false);
  const [stage, setStage] = useState<string | null>(null);
  const [stageMessage, setStageMessage] = useState<string | null>(null);

  const messagesRef = useRef<readonly ChatMessage[]>([]);
  const conversationId = useRef<string | undefined>(undefined);
  const current = useRef<RunningAnswer | null>(null);
  const onSettledRef = useRef(onSettled);
  useEffect(() => {
    onSettledRef.current = onSettled;
  }, [onSettled]);

  const update = useCallback((change: (list: readonly ChatMessage[]) => readonly ChatMessage[]) => {
    messagesRef.current = change(messagesRef.current);
    setMessages(messagesRef.current);
  }, []);

  const updateMessage = useCallback(
    (id: string, change: Partial<ChatMessage>) =>
      update((list) =>
        list.map((message) => (message.id === id ? { ...message, ...change } : message)),
      ),
    [update],
  );

  /** Shows the text received so far (one update per frame however many deltas arrive). */
  const flushFrame = useCallback(
    (run: RunningAnswer) => {
      if (run.frame !== null) cancelAnimationFrame(run.frame);
      run.frame = null;
      updateMessage(run.id, { content: run.text });
    },
    [updateMessage],
  );

  const cancelRunning = useCallback(() => {
    const run = current.current;
    current.current = null;
    if (run === null) return;
    if (run.frame !== null) cancelAnimationFrame(run.frame);
    run.controller.abort();
  }, []);

  useEffect(() => cancelRunning, [cancelRunning]);

  const ask = useCallback(
    (raw: string) => {
      const question = raw.trim();
      if (question === '' || current.current !== null) return;

      const history = historyOf(messagesRef.current);
      const run: RunningAnswer = {
        id: createMessageId(),
        controller: new AbortController(),
        text: '',
        frame: null,
      };
      current.current = run;
      const isCurrent = () => current.current === run;
      update((list) => [
        ...list,
        { id: createMessageId(), role: 'user', content: question },
        { id: run.id, role: 'assistant', content: '', isStreaming: true },
      ]);
      setRunning(true);
      setStage('retrieving');
      setStageMessage(null);

      void (async () => {
        let shownStage = 'retrieving';
        try {
          const events = client.stream(
            { question, conversationId: conversationId.current, history, locale: 'zh-CN' },
            { signal: run.controller.signal },
          );
          for await (const event of events) {
            if (!isCurrent()) return;
            if (event.type === 'progress') {
              shownStage = event.stage;
              setStage(event.stage);
              setStageMessage(event.message ?? null);
            } else if (event.type === 'delta') {
              run.text += event.delta;
              if (shownStage !== 'generating') {
                shownStage = 'generating';
                setStage('generating');
                setStageMessage(null);
              }
              run.frame ??= requestAnimationFrame(() => flushFrame(run));
            } else if (event.type === 'completed') {
              const { answer } = event;
              if (answer.conversationId) conversationId.current = answer.conversationId;
              if (run.frame !== null) cancelAnimationFrame(run.frame);
              run.frame = null;
              updateMessage(run.id, {
                content: answer.answer || run.text,
                citations: answer.citations,
                suggestedQuestions: answer.suggestedQuestions,
                isStreaming: false,
              });
            }
          }
        } catch (error) {
          if (run.controller.signal.aborted) {
            // Stopped, a new conversation or the page left: a cleared conversation stays empty.
            if (run.frame !== null) cancelAnimationFrame(run.frame);
            updateMessage(run.id, { content: run.text || STOPPED_ANSWER, isStreaming: false });
          } else if (isCurrent()) {
            if (run.frame !== null) cancelAnimationFrame(run.frame);
            const message = (isServiceError(error) && error.message) || INTERRUPTED_ANSWER;
            updateMessage(run.id, { content: run.text, isStreaming: false, error: message });
          }
        } finally {
          run.frame = null;
          if (isCurrent()) {
            current.current = null;
            setRunning(false);
            setStage(null);
            setStageMessage(null);
            onSettledRef.current();
          }
        }
      })();
    },
    [client, flushFrame, update, updateMessage],
  );

  const stop = useCallback(() => {
    const run = current.current;
    if (run === null) return;
    run.controller.abort();
  }, []);

  const reset = useCallback(() => {
    cancelRunning();
    conversationId.current = undefined;
    update(() => []);
    setRunning(false);
    setStage(null);
    setStageMessage(null);
  }, [cancelRunning, update]);

  const retry = useCallback(
    (answerId: string) => {
      const list = messagesRef.current;
      const index = list.findIndex((message) => message.id === answerId);
      const question = list
        .slice(0, Math.max(index, 0))
        .findLast((message) => message.role === 'user');
      if (question !== undefined) ask(question.content);
    },
    [ask],
  );

  return { messages, running, stage, stageMessage, ask, stop, reset, retry };
}
