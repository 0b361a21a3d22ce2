import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import {
  isSpeechRecognitionSupported,
  normalizeSpeechText,
  speechRecognitionErrorMessage,
  startSpeechRecognition,
  type SpeechRecognitionSessionOptions,
} from './speechRecognition';
import { FakeSpeechRecognition } from './testing/fakeSpeechRecognition';

beforeEach(() => {
  FakeSpeechRecognition.reset();
  vi.stubGlobal('webkitSpeechRecognition', FakeSpeechRecognition);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function session(extra: Partial<SpeechRecognitionSessionOptions> = {}) {
  const calls = {
    transcripts: [] as { text: string; isFinal: boolean }[],
    errors: [] as { code: string; message: string; retryable: boolean }[],
    ends: [] as unknown[],
    starts: 0,
  };
  const handle = startSpeechRecognition({
    onStart: () => (calls.starts += 1),
    onTranscript: (transcript) => calls.transcripts.push(transcript),
    onError: ({ code, message, retryable }) => calls.errors.push({ code, message, retryable }),
    onEnd: (summary) => calls.ends.push(summary),
    ...extra,
  });
  return { handle, calls, recognition: FakeSpeechRecognition.latest() };
}

describe('normalizeSpeechText', () => {
  test.for([
    ['  维而墨\n 门板 ', '维尔墨 门板'],
    ['维耳墨和维迩墨', '维尔墨和维尔墨'],
    ['维尔默的柜体', '维尔墨的柜体'],
    ['维而默', '维而默'],
    ['\t', ''],
  ])('%j → %j', ([input, expected]) => {
    expect(normalizeSpeechText(input)).toBe(expected);
  });
});

describe('speechRecognitionErrorMessage', () => {
  test.for([
    ['not-allowed', '语音识别权限未开启，请允许 VELMO 维尔墨使用麦克风和语音识别。'],
    ['service-not-allowed', '系统语音识别服务未开启，请在系统设置中启用听写后重试。'],
    ['audio-capture', '没有找到可用麦克风，或麦克风正被其他应用占用。'],
    ['network', '系统语音识别服务暂时无法连接，请检查网络后重试。'],
    ['no-speech', '没有检测到清晰语音，请靠近麦克风后重新说出问题。'],
    ['language-not-supported', '当前系统没有可用的中文语音识别服务。'],
    ['phrases-not-supported', '当前系统的语音识别组件不兼容，请更新系统后重试。'],
    ['bad-grammar', '当前系统的语音识别组件不兼容，请更新系统后重试。'],
    ['aborted', ''],
    ['toString', '语音识别未能启动，请检查系统麦克风与听写设置后重试。'],
    [undefined, '语音识别未能启动，请检查系统麦克风与听写设置后重试。'],
  ])('%s', ([code, message]) => {
    expect(speechRecognitionErrorMessage(code)).toBe(message);
  });
});

describe('startSpeechRecognition', () => {
  test('without a recogniser it fails at once', () => {
    vi.stubGlobal('webkitSpeechRecognition', undefined);
    expect(isSpeechRecognitionSupported()).toBe(false);
    expect(() => startSpeechRecognition({ onTranscript: () => undefined })).toThrow(
      expect.objectContaining({
        code: 'speech_recognition_unsupported',
        message: '当前系统 WebView 不支持语音识别。',
      }),
    );
  });

  test('a recogniser that refuses to start', () => {
    FakeSpeechRecognition.refuseStart = true;
    expect(() => session()).toThrow(
      expect.objectContaining({
        code: 'speech_recognition_start_failed',
        message: '语音识别未能启动，请稍后重试。',
      }),
    );
  });

  test('one utterance in Chinese with interim results', () => {
    const { recognition } = session({ locale: '  ' });
    expect(recognition).toMatchObject({
      lang: 'zh-CN',
      continuous: false,
      interimResults: true,
      maxAlternatives: 1,
    });
    expect(recognition.calls).toEqual(['start']);
  });

  test('each result carries the whole utterance, corrected; final only when every part is', () => {
    const { recognition, calls } = session();
    recognition.emitStart();
    recognition.emitResults([{ transcript: ' 维而墨 ' }]);
    recognition.emitResults([{ transcript: '  ' }]);
    recognition.emitResults([
      { transcript: '维尔墨', isFinal: true },
      { transcript: '  门板 颜色' },
    ]);
    recognition.emitResults([
      { transcript: '维尔', isFinal: true },
      { transcript: '默门板', isFinal: true },
    ]);
    expect(calls.starts).toBe(1);
    expect(calls.transcripts).toEqual([
      { text: '维尔墨', isFinal: false },
      { text: '维尔墨 门板 颜色', isFinal: false },
      { text: '维尔 默门板', isFinal: true },
    ]);
  });

  test.for([
    { code: 'audio-capture', retryable: true },
    { code: 'network', retryable: true },
    { code: 'no-speech', retryable: true },
    { code: 'not-allowed', retryable: false },
    { code: undefined, retryable: false },
  ])('error $code', ({ code, retryable }) => {
    const { recognition, calls } = session();
    recognition.emitError(code, 'engine text');
    recognition.emitEnd();
    expect(calls.errors).toEqual([
      {
        code: code ?? 'speech_recognition_failed',
        message: speechRecognitionErrorMessage(code),
        retryable,
      },
    ]);
    expect(calls.ends).toEqual([expect.objectContaining({ failed: true, hadResult: false })]);
  });

  test('"aborted" after the user stopped is ignored; unasked, it fails quietly', () => {
    const stopped = session();
    stopped.handle.stop();
    stopped.recognition.emitError('aborted');
    stopped.recognition.emitEnd();
    expect(stopped.calls.ends).toEqual([
      expect.objectContaining({ failed: false, manuallyStopped: true }),
    ]);

    const unasked = session();
    unasked.recognition.emitError('aborted');
    unasked.recognition.emitEnd();
    expect(unasked.calls.errors).toEqual([]);
    expect(unasked.calls.ends).toEqual([expect.objectContaining({ failed: true })]);
  });

  test('the end is reported once with the time since creation; later calls do nothing', () => {
    vi.useFakeTimers();
    const { recognition, calls, handle } = session();
    vi.advanceTimersByTime(750);
    recognition.emitResults([{ transcript: '门板' }]);
    const end = recognition.onend!;
    end();
    end();
    handle.stop();
    handle.abort();
    expect(calls.ends).toEqual([
      { elapsedMs: 750, hadResult: true, manuallyStopped: false, failed: false },
    ]);
    expect(recognition.calls).toEqual(['start']);
    expect(recognition.onresult).toBeNull();
  });

  test('a failing abort detaches the handlers', () => {
    const { recognition, handle, calls } = session();
    recognition.abort = () => {
      throw new Error('gone');
    };
    handle.abort();
    expect(recognition.onend).toBeNull();
    expect(calls.ends).toEqual([]);
  });
});
