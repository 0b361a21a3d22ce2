import { useCallback, useEffect, useRef, useState } from 'react';

import {
  openDictationSettings,
  startSpeechRecognition,
  type SpeechRecognitionEndSummary,
  type SpeechRecognitionSession,
} from '../services/speechRecognition';

export type DictationState = 'idle' | 'starting' | 'listening';

export interface DictationNotice {
  readonly text: string;
  /** The cause is a system setting: offer the way to the dictation settings. */
  readonly suggestsSettings: boolean;
}

export const DICTATION_AUTO_STOP_MS = 60_000;
export const DICTATION_EARLY_END_MS = 1_200;

const NOT_STARTED = '系统语音识别服务没有成功启动，请检查听写与语音识别设置。';
const NOTHING_RECOGNISED = '没有识别到有效内容，请重新点击麦克风并完整说出问题。';
const START_FAILED = '语音识别未能启动，请稍后重试。';
const SETTINGS_BY_HAND = '请前往系统设置 → 键盘 → 听写，开启听写后重新尝试。';
const SETTINGS_CODES: ReadonlySet<string> = new Set(['not-allowed', 'service-not-allowed']);

/** The baseline, a blank and the dictated text (or whichever of them is not empty). */
export function joinDictation(baseline: string, dictated: string): string {
  if (baseline === '') return dictated;
  if (dictated === '') return baseline;
  return `${baseline} ${dictated}`;
}

/** What a transcript adds beyond the part already folded into the baseline. */
export function dictatedBeyond(folded: string, transcript: string): string {
  let common = 0;
  while (
    common < folded.length &&
    common < transcript.length &&
    folded[common] === transcript[common]
  ) {
    common += 1;
  }
  return transcript.slice(common).trim();
}

function endNotice(summary: SpeechRecognitionEndSummary): DictationNotice | null {
  if (summary.failed || summary.hadResult) return null;
  if (summary.elapsedMs <= DICTATION_EARLY_END_MS && !summary.manuallyStopped) {
    return { text: NOT_STARTED, suggestsSettings: true };
  }
  return { text: NOTHING_RECOGNISED, suggestsSettings: false };
}

const isMacWebView = () => /Macintosh|Mac OS X/.test(globalThis.navigator?.userAgent ?? '');

export interface DictationOptions {
  /** The user holds the speech permission. */
  readonly enabled: boolean;
  readonly question: string;
  readonly setQuestion: (text: string) => void;
  readonly focusQuestion: () => void;
}

export interface Dictation {
  readonly state: DictationState;
  readonly notice: DictationNotice | null;
  /** The notice offers "打开听写设置" (a setting is the cause and the web view is a Mac's). */
  readonly offersSettings: boolean;
  /** Starts an attempt, or stops the one starting or listening. */
  toggle(): void;
  /** The user edited the question box: what is there now is kept as the new baseline. */
  noteTyped(text: string): void;
  /** Ends any session without a notice (the question was sent). */
  cancel(): void;
  dismissNotice(): void;
  openSettings(): void;
}

/**
 * Voice input for the question box: one recognition session at a time, the dictated text
 * placed after what the box held (or what the user has typed since), stopped after a minute,
 * and a notice for every way it can fail. An attempt counter makes late callbacks of older
 * sessions harmless.
 */
export function useDictation({
  enabled,
  question,
  setQuestion,
  focusQuestion,
}: DictationOptions): Dictation {
  const [state, setState] = useState<DictationState>('idle');
  const [notice, setNotice] = useState<DictationNotice | null>(null);

  const attempt = useRef(0);
  const session = useRef<SpeechRecognitionSession | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const baseline = useRef('');
  const folded = useRef('');
  const lastTranscript = useRef('');
  const latest = useRef({ question, setQuestion, focusQuestion });
  useEffect(() => {
    latest.current = { question, setQuestion, focusQuestion };
  }, [question, setQuestion, focusQuestion]);

  const clearTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  /** Ends every attempt: the session is aborted and its late callbacks ignored. */
  const abortSession = useCallback(() => {
    attempt.current += 1;
    clearTimer();
    session.current?.abort();
    session.current = null;
  }, [clearTimer]);

  useEffect(() => abortSession, [abortSession]);

  // Losing the permission ends any session and forgets the notice.
  const [permitted, setPermitted] = useState(enabled);
  if (permitted !== enabled) {
    setPermitted(enabled);
    if (!enabled) {
      setState('idle');
      setNotice(null);
    }
  }
  useEffect(() => {
    if (!enabled) abortSession();
  }, [enabled, abortSession]);

  const cancel = useCallback(() => {
    abortSession();
    setState('idle');
  }, [abortSession]);

  const toggle = useCallback(() => {
    if (state !== 'idle') {
      session.current?.stop();
      return;
    }
    const mine = ++attempt.current;
    const isMine = () => attempt.current === mine;
    baseline.current = latest.current.question.trim();
    folded.current = '';
    lastTranscript.current = '';
    setNotice(null);
    setState('starting');

    let started: SpeechRecognitionSession;
    let ended = false;
    try {
      started = startSpeechRecognition({
        locale: 'zh-CN',
        onStart: () => {
          if (isMine()) setState('listening');
        },
        onTranscript: ({ text }) => {
          if (!isMine()) return;
          lastTranscript.current = text;
          const dictated = dictatedBeyond(folded.current, text);
          latest.current.setQuestion(joinDictation(baseline.current, dictated));
        },
        onError: (error) => {
          if (!isMine()) return;
          setState('idle');
          setNotice({ text: error.message, suggestsSettings: SETTINGS_CODES.has(error.code) });
        },
        onEnd: (summary) => {
          ended = true;
          if (!isMine()) return;
          clearTimer();
          session.current = null;
          setState('idle');
          const closing = endNotice(summary);
          if (closing !== null) setNotice(closing);
          latest.current.focusQuestion();
        },
      });
    } catch (error) {
      if (!isMine()) return;
      setState('idle');
      const text = error instanceof Error && error.message ? error.message : START_FAILED;
      setNotice({ text, suggestsSettings: true });
      return;
    }
    if (!isMine()) {
      started.abort();
      return;
    }
    if (ended) return;
    session.current = started;
    timer.current = setTimeout(() => {
      if (isMine()) session.current?.stop();
    }, DICTATION_AUTO_STOP_MS);
  }, [state, clearTimer]);

  const noteTyped = useCallback(
    (text: string) => {
      if (state === 'idle') return;
      baseline.current = text.trim();
      folded.current = lastTranscript.current;
    },
    [state],
  );

  const dismissNotice = useCallback(() => setNotice(null), []);

  const openSettings = useCallback(() => {
    openDictationSettings().catch(() =>
      setNotice({ text: SETTINGS_BY_HAND, suggestsSettings: false }),
    );
  }, []);

  return {
    state,
    notice,
    offersSettings: notice !== null && notice.suggestsSettings && isMacWebView(),
    toggle,
    noteTyped,
    cancel,
    dismissNotice,
    openSettings,
  };
}
