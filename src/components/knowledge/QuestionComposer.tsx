import { ArrowUp, LoaderCircle, Mic, Square, X } from 'lucide-react';
import { useLayoutEffect, type KeyboardEvent, type RefObject } from 'react';

import type { Dictation, DictationState } from '../../hooks/useDictation';

const MIN_HEIGHT = 42;
const MAX_HEIGHT = 140;

const PLACEHOLDERS: Record<DictationState, string> = {
  idle: '输入你想了解的内容',
  starting: '正在启动语音识别…',
  listening: '正在聆听并识别…',
};

const CAPTIONS: Record<DictationState, string> = {
  idle: '点击麦克风，使用系统语音识别输入问题。',
  starting: '正在启动系统语音识别，点击麦克风可结束。',
  listening: '正在聆听，识别文字会实时填入提问框。',
};

export interface QuestionComposerProps {
  readonly question: string;
  readonly onQuestionChange: (text: string) => void;
  readonly onSend: () => void;
  readonly onStop: () => void;
  readonly answering: boolean;
  readonly inputRef: RefObject<HTMLTextAreaElement | null>;
  /** Present only for users with the speech permission. */
  readonly dictation: Dictation | null;
}

function MicrophoneButton({ dictation, disabled }: { dictation: Dictation; disabled: boolean }) {
  const { state } = dictation;
  const active = state !== 'idle';
  const title =
    state === 'starting' ? '正在启动语音识别，点击结束' : active ? '结束语音输入' : '语音输入';
  return (
    <button
      type="button"
      className={`knowledge-composer__mic knowledge-composer__mic--${state}`}
      onClick={dictation.toggle}
      disabled={disabled}
      aria-label={active ? '结束语音输入' : '开始语音输入'}
      title={title}
    >
      {state === 'starting' ? (
        <LoaderCircle className="knowledge-spin" size={18} strokeWidth={1.8} aria-hidden="true" />
      ) : state === 'listening' ? (
        <span className="knowledge-level" aria-hidden="true">
          <span />
          <span />
          <span />
          <Square size={9} fill="currentColor" strokeWidth={0} />
        </span>
      ) : (
        <Mic size={18} strokeWidth={1.8} aria-hidden="true" />
      )}
    </button>
  );
}

function VoiceNotice({ dictation }: { dictation: Dictation }) {
  if (dictation.notice === null) return null;
  return (
    <div className="knowledge-voice-notice" role="alert">
      <span className="knowledge-voice-notice__text">{dictation.notice.text}</span>
      {dictation.offersSettings ? (
        <button type="button" onClick={dictation.openSettings}>
          打开听写设置
        </button>
      ) : null}
      <button
        type="button"
        className="knowledge-voice-notice__close"
        onClick={dictation.dismissNotice}
        aria-label="关闭"
        title="关闭"
      >
        <X size={14} strokeWidth={1.8} aria-hidden="true" />
      </button>
    </div>
  );
}

/** The question box with send, stop and (with the speech permission) the microphone. */
export function QuestionComposer({
  question,
  onQuestionChange,
  onSend,
  onStop,
  answering,
  inputRef,
  dictation,
}: QuestionComposerProps) {
  const state = dictation?.state ?? 'idle';

  useLayoutEffect(() => {
    const input = inputRef.current;
    if (input === null) return;
    input.style.height = `${MIN_HEIGHT}px`;
    input.style.height = `${Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, input.scrollHeight))}px`;
  }, [question, inputRef]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    onSend();
  };

  return (
    <div className="knowledge-composer">
      {dictation === null ? null : <VoiceNotice dictation={dictation} />}
      <div className="knowledge-composer__box">
        <textarea
          ref={inputRef}
          className="knowledge-composer__input"
          aria-label="向 VELMO AI 提问"
          placeholder={PLACEHOLDERS[state]}
          value={question}
          rows={1}
          disabled={answering}
          onChange={(event) => onQuestionChange(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="knowledge-composer__actions">
          {dictation === null ? null : (
            <MicrophoneButton dictation={dictation} disabled={answering} />
          )}
          {answering ? (
            <button
              type="button"
              className="knowledge-composer__send knowledge-composer__send--stop"
              onClick={onStop}
              aria-label="停止回答"
              title="停止回答"
            >
              <Square size={13} fill="currentColor" strokeWidth={0} aria-hidden="true" />
            </button>
          ) : (
            <button
              type="button"
              className="knowledge-composer__send"
              onClick={onSend}
              disabled={question.trim() === ''}
              aria-label="发送问题"
              title="发送问题"
            >
              <ArrowUp size={18} strokeWidth={2} aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
      <p className="knowledge-composer__caption">{CAPTIONS[state]}</p>
    </div>
  );
}
