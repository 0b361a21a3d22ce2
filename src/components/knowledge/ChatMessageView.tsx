import { Check, Copy, FileText, RotateCcw } from 'lucide-react';

import type { ChatMessage } from '../../hooks/useKnowledgeConversation';
import type { KnowledgeCitation } from '../../services/knowledgeAssistant';
import { trustedKnowledgeImageUrl } from '../../services/trustedUrls';
import { MarkdownContent } from '../markdown/MarkdownContent';

const STAGE_TEXTS: Readonly<Record<string, string>> = {
  retrieving: '正在检索专业资料',
  analyzing: '正在梳理资料要点',
  generating: '正在组织回答',
};

/** What an answer that has no text yet shows while it runs. */
export function progressText(stage: string | null, stageMessage: string | null): string {
  return stageMessage || (stage !== null && STAGE_TEXTS[stage]) || '正在理解你的问题';
}

/** The reader's address of a cited document, at the cited page when there is one. */
export function citationPath(citation: KnowledgeCitation): string {
  const page = citation.pageNumber === undefined ? '' : `?page=${citation.pageNumber}`;
  return `/documents/${encodeURIComponent(citation.documentId)}${page}`;
}

export interface ChatMessageViewProps {
  readonly message: ChatMessage;
  readonly progress: string;
  readonly copied: boolean;
  readonly answering: boolean;
  readonly onCopy: (message: ChatMessage) => void;
  readonly onRetry: (message: ChatMessage) => void;
  readonly onAsk: (question: string) => void;
  readonly onOpenCitation: (citation: KnowledgeCitation) => void;
}

function Citations({
  citations,
  onOpen,
}: {
  citations: readonly KnowledgeCitation[];
  onOpen: (citation: KnowledgeCitation) => void;
}) {
  return (
    <section className="knowledge-citations" aria-label="参考资料">
      <h3 className="knowledge-citations__title">参考资料</h3>
      <ol className="knowledge-citations__list">
        {citations.map((citation, index) => (
          <li key={`${citation.documentId}-${index}`}>
            <button
              type="button"
              className="knowledge-citation"
              onClick={() => onOpen(citation)}
              title={citation.excerpt}
            >
              <span className="knowledge-citation__index">{index + 1}</span>
              <FileText size={15} strokeWidth={1.7} aria-hidden="true" />
              <span className="knowledge-citation__title">{citation.title}</span>
              {citation.pageNumber === undefined ? null : (
                <span className="knowledge-citation__page">第 {citation.pageNumber} 页</span>
              )}
            </button>
          </li>
        ))}
      </ol>
    </section>
  );
}

/** One message of the conversation, with an answer's copy button, error, sources and follow-ups. */
export function ChatMessageView({
  message,
  progress,
  copied,
  answering,
  onCopy,
  onRetry,
  onAsk,
  onOpenCitation,
}: ChatMessageViewProps) {
  const fromAssistant = message.role === 'assistant';
  const suggestions = message.suggestedQuestions?.slice(0, 4) ?? [];
  return (
    <article className={`knowledge-message knowledge-message--${message.role}`}>
      <header className="knowledge-message__header">
        <span className="knowledge-message__speaker">{fromAssistant ? 'VELMO AI' : '你'}</span>
        {fromAssistant && message.content !== '' ? (
          <button
            type="button"
            className="knowledge-message__copy"
            onClick={() => onCopy(message)}
            aria-label="复制回答"
            title="复制回答"
          >
            {copied ? (
              <Check size={15} strokeWidth={1.8} aria-hidden="true" />
            ) : (
              <Copy size={15} strokeWidth={1.8} aria-hidden="true" />
            )}
          </button>
        ) : null}
      </header>

      {!fromAssistant ? (
        <p className="knowledge-message__question">{message.content}</p>
      ) : message.isStreaming && message.content === '' ? (
        <p className="knowledge-message__progress" role="status">
          <span className="knowledge-message__pulse" aria-hidden="true" />
          {progress}
        </p>
      ) : (
        <MarkdownContent
          markdown={message.content}
          imageUrl={trustedKnowledgeImageUrl}
          imageAlt="知识库配图"
          streaming={message.isStreaming}
          className="knowledge-message__answer"
        />
      )}

      {message.error === undefined ? null : (
        <div className="knowledge-message__error" role="alert">
          <span>{message.error}</span>
          <button type="button" onClick={() => onRetry(message)} disabled={answering}>
            <RotateCcw size={14} strokeWidth={1.8} aria-hidden="true" />
            重新提问
          </button>
        </div>
      )}

      {message.citations !== undefined && message.citations.length > 0 ? (
        <Citations citations={message.citations} onOpen={onOpenCitation} />
      ) : null}

      {suggestions.length > 0 ? (
        <div className="knowledge-message__suggestions" role="group" aria-label="继续追问">
          {suggestions.map((suggestion) => (
            <button
              key={suggestion}
              type="button"
              className="knowledge-chip"
              onClick={() => onAsk(suggestion)}
              disabled={answering}
            >
              {suggestion}
            </button>
          ))}
        </div>
      ) : null}
    </article>
  );
}
