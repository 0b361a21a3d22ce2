/**
 * One dictation session with the web view's own speech recogniser (the standard Web Speech
 * interface): the whole utterance so far on every result, with the brand name's common
 * mis-hearings corrected, and Chinese texts for the recogniser's errors. No audio leaves the
 * page through this module; recognition is the platform's.
 */
import { ServiceError } from './errors';
import { openHostAddress } from './runtime';

export interface SpeechTranscript {
  readonly text: string;
  readonly isFinal: boolean;
}

export interface SpeechRecognitionEndSummary {
  readonly elapsedMs: number;
  readonly hadResult: boolean;
  readonly manuallyStopped: boolean;
  readonly failed: boolean;
}

export interface SpeechRecognitionSessionOptions {
  readonly locale?: string;
  readonly onStart?: () => void;
  readonly onTranscript: (transcript: SpeechTranscript) => void;
  readonly onError?: (error: ServiceError) => void;
  readonly onEnd?: (summary: SpeechRecognitionEndSummary) => void;
}

export interface SpeechRecognitionSession {
  stop(): void;
  abort(): void;
}

export type SpeechRecognitionErrorCode =
  | 'aborted'
  | 'audio-capture'
  | 'bad-grammar'
  | 'language-not-supported'
  | 'network'
  | 'no-speech'
  | 'not-allowed'
  | 'phrases-not-supported'
  | 'service-not-allowed'
  | (string & {});

/** The system's keyboard and dictation settings; the host's URL opener admits exactly this. */
export const DICTATION_SETTINGS_URL =
  'x-apple.systempreferences:com.apple.Keyboard-Settings.extension';

const START_FAILED = '语音识别未能启动，请稍后重试。';
const FALLBACK_MESSAGE = '语音识别未能启动，请检查系统麦克风与听写设置后重试。';
const INCOMPATIBLE = '当前系统的语音识别组件不兼容，请更新系统后重试。';

const ERROR_MESSAGES: Readonly<Record<string, string>> = {
  'not-allowed': '语音识别权限未开启，请允许 VELMO 维尔墨使用麦克风和语音识别。',
  'service-not-allowed': '系统语音识别服务未开启，请在系统设置中启用听写后重试。',
  'audio-capture': '没有找到可用麦克风，或麦克风正被其他应用占用。',
  network: '系统语音识别服务暂时无法连接，请检查网络后重试。',
  'no-speech': '没有检测到清晰语音，请靠近麦克风后重新说出问题。',
  'language-not-supported': '当前系统没有可用的中文语音识别服务。',
  'phrases-not-supported': INCOMPATIBLE,
  'bad-grammar': INCOMPATIBLE,
  aborted: '',
};

const RETRYABLE_CODES: ReadonlySet<string> = new Set(['audio-capture', 'network', 'no-speech']);

export function speechRecognitionErrorMessage(code?: SpeechRecognitionErrorCode): string {
  return code !== undefined && Object.hasOwn(ERROR_MESSAGES, code)
    ? ERROR_MESSAGES[code]
    : FALLBACK_MESSAGE;
}

/** Collapses blanks and corrects how recognisers commonly mishear the brand name. */
export function normalizeSpeechText(text: string): string {
  return text
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/维而墨|维耳墨|维迩墨/g, '维尔墨')
    .replace(/维尔默/g, '维尔墨');
}

/** The parts of the Web Speech interface this module uses. */
interface RecognitionResult {
  readonly isFinal: boolean;
  readonly length: number;
  readonly [index: number]: { readonly transcript: string } | undefined;
}

interface Recognition {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  maxAlternatives: number;
  onstart: (() => void) | null;
  onresult: ((event: { readonly results: ArrayLike<RecognitionResult> }) => void) | null;
  onerror: ((event: { readonly error?: string; readonly message?: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}

type RecognitionConstructor = new () => Recognition;

function recognitionConstructor(): RecognitionConstructor | null {
  const scope = globalThis as Record<string, unknown>;
  const found = scope.SpeechRecognition ?? scope.webkitSpeechRecognition;
  return typeof found === 'function' ? (found as RecognitionConstructor) : null;
}

/** Whether the web view offers a speech recogniser. */
export function isSpeechRecognitionSupported(): boolean {
  return recognitionConstructor() !== null;
}

function transcriptOf(results: ArrayLike<RecognitionResult>): SpeechTranscript {
  const parts: string[] = [];
  let isFinal = true;
  for (let index = 0; index < results.length; index += 1) {
    const result = results[index];
    isFinal &&= result.isFinal;
    const part = normalizeSpeechText(result[0]?.transcript ?? '');
    if (part !== '') parts.push(part);
  }
  return { text: normalizeSpeechText(parts.join(' ')), isFinal };
}

function recognitionError(event: { error?: string; message?: string }): ServiceError | null {
  const message = speechRecognitionErrorMessage(event.error);
  if (message === '') return null;
  const code = event.error || 'speech_recognition_failed';
  return new ServiceError(code, message, {
    retryable: RETRYABLE_CODES.has(code),
    ...(event.message ? { cause: event.message } : {}),
  });
}

/** Starts one utterance's recognition; fails at once when there is no recogniser or it refuses. */
export function startSpeechRecognition(
  options: SpeechRecognitionSessionOptions,
): SpeechRecognitionSession {
  const Constructor = recognitionConstructor();
  if (Constructor === null) {
    throw new ServiceError('speech_recognition_unsupported', '当前系统 WebView 不支持语音识别。');
  }
  const createdAt = Date.now();
  const recognition = new Constructor();
  recognition.lang = options.locale?.trim() || 'zh-CN';
  recognition.continuous = false;
  recognition.interimResults = true;
  recognition.maxAlternatives = 1;

  let ended = false;
  let hadResult = false;
  let manuallyStopped = false;
  let failed = false;
  const detach = () => {
    recognition.onstart = null;
    recognition.onresult = null;
    recognition.onerror = null;
    recognition.onend = null;
  };

  recognition.onstart = () => options.onStart?.();
  recognition.onresult = (event) => {
    const transcript = transcriptOf(event.results);
    if (transcript.text === '') return;
    hadResult = true;
    options.onTranscript(transcript);
  };
  recognition.onerror = (event) => {
    if (event.error === 'aborted' && manuallyStopped) return;
    failed = true;
    const error = recognitionError(event);
    if (error !== null) options.onError?.(error);
  };
  recognition.onend = () => {
    if (ended) return;
    ended = true;
    detach();
    const elapsedMs = Math.max(0, Date.now() - createdAt);
    options.onEnd?.({ elapsedMs, hadResult, manuallyStopped, failed });
  };

  try {
    recognition.start();
  } catch (error) {
    detach();
    throw new ServiceError('speech_recognition_start_failed', START_FAILED, { cause: error });
  }

  return {
    stop() {
      if (ended) return;
      manuallyStopped = true;
      try {
        recognition.stop();
      } catch {
        // The end event still decides the final state.
      }
    },
    abort() {
      if (ended) return;
      manuallyStopped = true;
      try {
        recognition.abort();
      } catch {
        detach();
      }
    },
  };
}

/** Opens the system's dictation settings through the desktop host's URL opener. */
export function openDictationSettings(): Promise<void> {
  return openHostAddress(DICTATION_SETTINGS_URL);
}
