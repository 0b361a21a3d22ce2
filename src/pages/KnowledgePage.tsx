import { MessageSquarePlus } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';

import {
  ChatMessageView,
  citationPath,
  progressText,
} from '../components/knowledge/ChatMessageView';
import { QuestionComposer } from '../components/knowledge/QuestionComposer';
import { useDictation } from '../hooks/useDictation';
import { useKnowledgeConversation, type ChatMessage } from '../hooks/useKnowledgeConversation';
import { copyText } from '../services/clipboard';
import type { KnowledgeCitation } from '../services/knowledgeAssistant';

export const STARTER_QUESTIONS: readonly string[] = [
  '门墙柜一体化设计应该从哪些尺寸开始梳理？',
  '请概括维尔墨的核心产品系统。',
  '量尺到下单的完整流程有哪些关键节点？',
  '如何向客户介绍 PMMA 饰面材料？',
];

const COPIED_MARK_MS = 1_600;

function EmptyConversation({ onAsk }: { onAsk: (question: string) => void }) {
  return (
    <div className="knowledge-empty">
      <p className="knowledge-empty__eyebrow">从一个真实问题开始</p>
      <h2 className="knowledge-empty__title">今天想了解什么？</h2>
      <p className="knowledge-empty__lead">可以询问产品材料、空间尺度、下单流程或门店运营。</p>
      <ol className="knowledge-starters">
        {STARTER_QUESTIONS.map((question, index) => (
          <li key={question}>
            <button type="button" className="knowledge-starter" onClick={() => onAsk(question)}>
              <span className="knowledge-starter__index">{String(index + 1).padStart(2, '0')}</span>
              <span>{question}</span>
            </button>
          </li>
        ))}
      </ol>
    </div>
  );
}

/** The first three suggestions of the latest answer that has any, else the starters. */
function followUps(messages: readonly ChatMessage[]): readonly string[] {
  const latest = messages.findLast((message) => (message.suggestedQuestions?.length ?? 0) > 0);
  return (latest?.suggestedQuestions ?? STARTER_QUESTIONS).slice(0, 3);
}

function useCopiedMark() {
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const copy = useCallback((message: ChatMessage) => {
    copyText(message.content).then(
      () => {
        if (timer.current !== null) clearTimeout(timer.current);
        setCopiedId(message.id);
        timer.current = setTimeout(() => setCopiedId(null), COPIED_MARK_MS);
      },
      () => undefined,
    );
  }, []);
  return { copiedId, copy };
}

/** The knowledge assistant: questions, streamed answers with sources, and voice input. */
export function KnowledgePage({ canUseSpeech }: { canUseSpeech: boolean }) {
  const navigate = useNavigate();
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const logRef = useRef<HTMLDivElement>(null);
  const [question, setQuestion] = useState('');
  const [answersSettled, setAnswersSettled] = useState(0);
  const focusInput = useCallback(() => inputRef.current?.focus(), []);
  const conversation = useKnowledgeConversation(
    useCallback(() => setAnswersSettled((count) => count + 1), []),
  );
  const dictation = useDictation({
    enabled: canUseSpeech,
    question,
    setQuestion,
    focusQuestion: focusInput,
  });
  const { copiedId, copy } = useCopiedMark();
  const { messages, running, stage, stageMessage } = conversation;

  // The box is enabled again only once the settled answer has rendered.
  useEffect(() => {
    if (answersSettled > 0) focusInput();
  }, [answersSettled, focusInput]);

  useLayoutEffect(() => {
    const log = logRef.current;
    log?.scrollTo?.({ top: log.scrollHeight, behavior: running ? 'auto' : 'smooth' });
  }, [messages, running, stage]);

  const ask = (text: string) => {
    if (running || text.trim() === '') return;
    dictation.cancel();
    setQuestion('');
    conversation.ask(text);
  };

  const startOver = () => {
    conversation.reset();
    setQuestion('');
  };

  const changeQuestion = (text: string) => {
    setQuestion(text);
    dictation.noteTyped(text);
  };

  const openCitation = (citation: KnowledgeCitation) => navigate(citationPath(citation));

  return (
    <div className="knowledge-page">
      <aside className="knowledge-panel">
        <p className="knowledge-panel__eyebrow">VELMO AI KNOWLEDGE</p>
        <h1 className="knowledge-panel__title">AI 资料问答</h1>
        <p className="knowledge-panel__lead">
          基于维尔墨品牌、产品、设计与交付资料，提供可追溯的专业回答。
        </p>
        <section className="knowledge-scope" aria-label="知识范围">
          <h2 className="knowledge-scope__title">知识范围</h2>
          <p className="knowledge-scope__areas">品牌 · 产品 · 设计 · 运营 · 交付</p>
          <p className="knowledge-scope__note">回答中的资料引用可直接打开对应内容。</p>
        </section>
        <button
          type="button"
          className="knowledge-panel__new"
          onClick={startOver}
          disabled={messages.length === 0}
        >
          <MessageSquarePlus size={16} strokeWidth={1.8} aria-hidden="true" />
          开始新对话
        </button>
      </aside>

      <section className="knowledge-chat" aria-label="对话">
        <div className="knowledge-chat__log" ref={logRef} role="log" aria-live="polite">
          {messages.length === 0 ? (
            <EmptyConversation onAsk={ask} />
          ) : (
            messages.map((message) => (
              <ChatMessageView
                key={message.id}
                message={message}
                progress={progressText(stage, stageMessage)}
                copied={copiedId === message.id}
                answering={running}
                onCopy={copy}
                onRetry={(failed) => conversation.retry(failed.id)}
                onAsk={ask}
                onOpenCitation={openCitation}
              />
            ))
          )}
        </div>

        {messages.length > 0 && !running ? (
          <div className="knowledge-chat__follow-ups" role="group" aria-label="推荐问题">
            {followUps(messages).map((suggestion) => (
              <button
                key={suggestion}
                type="button"
                className="knowledge-chip"
                onClick={() => ask(suggestion)}
              >
                {suggestion}
              </button>
            ))}
          </div>
        ) : null}

        <QuestionComposer
          question={question}
          onQuestionChange={changeQuestion}
          onSend={() => ask(question)}
          onStop={conversation.stop}
          answering={running}
          inputRef={inputRef}
          dictation={canUseSpeech ? dictation : null}
        />
      </section>
    </div>
  );
}
