// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';

import { FakeSpeechRecognition } from '../services/testing/fakeSpeechRecognition';
import { KnowledgePage, STARTER_QUESTIONS } from './KnowledgePage';

// ---- A scripted answering endpoint -------------------------------------------------------------

interface Exchange {
  readonly body: Record<string, unknown>;
  readonly signal: AbortSignal;
  push(text: string): void;
  end(): void;
}

const encoder = new TextEncoder();
let exchanges: Exchange[] = [];

function answerStream(init: RequestInit): Response {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const stream = new ReadableStream<Uint8Array>({
    start(control) {
      controller = control;
    },
  });
  const signal = init.signal!;
  signal.addEventListener('abort', () =>
    controller.error(new DOMException('The operation was aborted.', 'AbortError')),
  );
  exchanges.push({
    body: JSON.parse(String(init.body)) as Record<string, unknown>,
    signal,
    push: (text) => controller.enqueue(encoder.encode(text)),
    end: () => controller.close(),
  });
  return new Response(stream, { headers: { 'Content-Type': 'text/event-stream' } });
}

vi.mock('../services/appAuth', async (original) => ({
  ...(await original<typeof import('../services/appAuth')>()),
  authenticatedAppFetch: async (_url: string, init: RequestInit) => answerStream(init),
}));

const openHostAddress = vi.fn<(url: string) => Promise<void>>();
vi.mock('../services/runtime', async (original) => ({
  ...(await original<typeof import('../services/runtime')>()),
  openHostAddress: (url: string) => openHostAddress(url),
}));

const sse = (event: string, data: unknown) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
const completed = (answer: string, extra: object = {}) =>
  sse('completed', { answer, conversationId: 'conv-1', ...extra });

/** Waits for the request of the `index`-th question. */
async function exchange(index: number): Promise<Exchange> {
  await waitFor(() => expect(exchanges.length).toBeGreaterThan(index));
  return exchanges[index];
}

// ---- Animation frames run by hand --------------------------------------------------------------

let frames: FrameRequestCallback[] = [];
function runFrames() {
  act(() => {
    const pending = frames;
    frames = [];
    for (const frame of pending) frame(0);
  });
}

// ---- The page in a router ----------------------------------------------------------------------

function Location() {
  const location = useLocation();
  return <p data-testid="location">{location.pathname + location.search}</p>;
}

function renderPage(canUseSpeech = false) {
  const view = (speech: boolean) => (
    <MemoryRouter initialEntries={['/knowledge']}>
      <Routes>
        <Route path="/knowledge" element={<KnowledgePage canUseSpeech={speech} />} />
        <Route path="*" element={<Location />} />
      </Routes>
    </MemoryRouter>
  );
  const rendered = render(view(canUseSpeech));
  return { ...rendered, setSpeech: (speech: boolean) => rendered.rerender(view(speech)) };
}

const input = () => screen.getByLabelText('向 VELMO AI 提问') as HTMLTextAreaElement;
const typeQuestion = (text: string) => fireEvent.change(input(), { target: { value: text } });
const send = () => fireEvent.click(screen.getByRole('button', { name: '发送问题' }));

async function askAndAnswer(question: string, answer: string, extra: object = {}) {
  const index = exchanges.length;
  typeQuestion(question);
  send();
  const current = await exchange(index);
  await act(async () => {
    current.push(completed(answer, extra));
  });
  await waitFor(() => expect(input().disabled).toBe(false));
  return current;
}

beforeEach(() => {
  exchanges = [];
  frames = [];
  FakeSpeechRecognition.reset();
  vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
  vi.stubGlobal('cancelAnimationFrame', () => undefined);
  openHostAddress.mockReset();
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('KnowledgePage answers', () => {
  test('a streamed answer: progress, one update per frame, then sources and follow-ups', async () => {
    renderPage();
    fireEvent.click(screen.getByRole('button', { name: /01.*门墙柜一体化设计/ }));
    const first = await exchange(0);
    expect(first.body).toEqual({ question: STARTER_QUESTIONS[0], locale: 'zh-CN' });
    expect(screen.getByText('正在检索专业资料')).toBeTruthy();
    expect(input().disabled).toBe(true);

    await act(async () =>
      first.push(sse('progress', { stage: 'analyzing', message: '正在比对资料' })),
    );
    await screen.findByText('正在比对资料');

    await act(async () => {
      first.push(sse('delta', { delta: '**尺寸**' }) + sse('delta', { delta: '从墙面' }));
      first.push(sse('delta', { delta: '开始' }));
    });
    await screen.findByText('正在组织回答');
    expect(frames).toHaveLength(1);
    runFrames();
    expect(screen.getByText('尺寸').tagName).toBe('STRONG');
    expect(screen.getByText('从墙面开始')).toBeTruthy();

    const suggestions = ['追问一', '追问二', '追问三', '追问四', '追问五'];
    await act(async () =>
      first.push(
        completed('**尺寸**从墙面开始量。', {
          citations: [{ documentId: 'doc/1', title: '门墙柜设计手册', pageNumber: 3 }],
          suggestedQuestions: suggestions,
        }),
      ),
    );
    await screen.findByText('第 3 页');
    expect(screen.getByRole('group', { name: '继续追问' }).textContent).toBe(
      suggestions.slice(0, 4).join(''),
    );
    expect(screen.getByRole('group', { name: '推荐问题' }).textContent).toBe(
      suggestions.slice(0, 3).join(''),
    );
    await waitFor(() => expect(document.activeElement).toBe(input()));

    fireEvent.click(screen.getByRole('button', { name: /门墙柜设计手册/ }));
    expect(screen.getByTestId('location').textContent).toBe('/documents/doc%2F1?page=3');
  });

  test('the next question continues the conversation with its history', async () => {
    renderPage();
    await askAndAnswer('第一个问题', '第一个回答');
    typeQuestion('第二个问题');
    fireEvent.keyDown(input(), { key: 'Enter' });
    const second = await exchange(1);
    expect(second.body).toEqual({
      question: '第二个问题',
      conversationId: 'conv-1',
      history: [
        { role: 'user', content: '第一个问题' },
        { role: 'assistant', content: '第一个回答' },
      ],
      locale: 'zh-CN',
    });
  });

  test('Enter sends; Shift+Enter, a composing input method and a blank box do not', async () => {
    renderPage();
    expect((screen.getByRole('button', { name: '发送问题' }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    typeQuestion('门板');
    fireEvent.keyDown(input(), { key: 'Enter', shiftKey: true });
    fireEvent.keyDown(input(), { key: 'Enter', isComposing: true });
    expect(exchanges).toHaveLength(0);
    fireEvent.keyDown(input(), { key: 'Enter' });
    await exchange(0);
    expect(input().value).toBe('');
  });

  test.for([
    { name: 'before the first delta', deltas: [], shown: '已停止本次回答。' },
    { name: 'after the first delta', deltas: ['已经收到的'], shown: '已经收到的' },
  ])('stop $name', async ({ deltas, shown }) => {
    renderPage();
    typeQuestion('门板');
    send();
    const current = await exchange(0);
    if (deltas.length > 0) {
      await act(async () => current.push(deltas.map((delta) => sse('delta', { delta })).join('')));
    }
    fireEvent.click(screen.getByRole('button', { name: '停止回答' }));
    await screen.findByText(shown);
    expect(current.signal.aborted).toBe(true);
    expect(screen.queryByRole('alert')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(input()));
  });

  test('a failed answer keeps its text; "重新提问" asks the nearest question before it again', async () => {
    renderPage();
    await askAndAnswer('第一个问题', '第一个回答');
    typeQuestion('第二个问题');
    send();
    const failing = await exchange(1);
    await act(async () =>
      failing.push(sse('delta', { delta: '半句' }) + sse('error', { message: '生成服务中断' })),
    );
    expect((await screen.findByRole('alert')).textContent).toContain('生成服务中断');
    runFrames();
    expect(screen.getByText('半句')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '重新提问' }));
    const retried = await exchange(2);
    expect(retried.body.question).toBe('第二个问题');
    // The failed answer is left out of the history.
    expect(retried.body.history).toEqual([
      { role: 'user', content: '第一个问题' },
      { role: 'assistant', content: '第一个回答' },
      { role: 'user', content: '第二个问题' },
    ]);
  });

  test('a new conversation cancels the running answer and forgets the conversation', async () => {
    renderPage();
    await askAndAnswer('第一个问题', '第一个回答');
    typeQuestion('第二个问题');
    send();
    const running = await exchange(1);
    fireEvent.click(screen.getByRole('button', { name: /开始新对话/ }));
    expect(running.signal.aborted).toBe(true);
    await screen.findByText('今天想了解什么？');
    expect((screen.getByRole('button', { name: /开始新对话/ }) as HTMLButtonElement).disabled).toBe(
      true,
    );

    typeQuestion('新的问题');
    send();
    expect((await exchange(2)).body).toEqual({ question: '新的问题', locale: 'zh-CN' });
    expect(screen.queryByText('已停止本次回答。')).toBeNull();
  });

  test('leaving the page cancels the running answer', async () => {
    const { unmount } = renderPage();
    typeQuestion('门板');
    send();
    const running = await exchange(0);
    unmount();
    expect(running.signal.aborted).toBe(true);
  });

  test('copying an answer puts its markdown on the clipboard and shows a check mark for 1.6 s', async () => {
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    renderPage();
    await askAndAnswer('门板', '**白色**门板');
    vi.useFakeTimers();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '复制回答' })));
    expect(writeText).toHaveBeenCalledWith('**白色**门板');
    const button = screen.getByRole('button', { name: '复制回答' });
    expect(button.querySelector('.lucide-check')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1_599));
    expect(button.querySelector('.lucide-check')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(button.querySelector('.lucide-copy')).not.toBeNull();
  });
});

describe('KnowledgePage voice input', () => {
  const MAC =
    'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)';
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
  const microphone = () => screen.getByRole('button', { name: /语音输入/ });
  const recogniser = () => FakeSpeechRecognition.latest();
  const withRecogniser = () => vi.stubGlobal('webkitSpeechRecognition', FakeSpeechRecognition);
  const asAgent = (userAgent: string) => vi.stubGlobal('navigator', { ...navigator, userAgent });

  test('without the speech permission there is no microphone, only the caption', () => {
    renderPage(false);
    expect(screen.queryByRole('button', { name: /语音输入/ })).toBeNull();
    expect(screen.getByText('点击麦克风，使用系统语音识别输入问题。')).toBeTruthy();
  });

  test.for([
    { agent: LINUX, settings: false },
    { agent: MAC, settings: true },
  ])('no recogniser in the web view: the page says so ($settings)', ({ agent, settings }) => {
    asAgent(agent);
    renderPage(true);
    fireEvent.click(microphone());
    expect(screen.getByRole('alert').textContent).toContain('当前系统 WebView 不支持语音识别。');
    expect(screen.queryByRole('button', { name: '打开听写设置' }) !== null).toBe(settings);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('the settings button opens the dictation settings, or says where they are', async () => {
    asAgent(MAC);
    withRecogniser();
    renderPage(true);
    fireEvent.click(microphone());
    act(() => recogniser().emitError('not-allowed'));
    expect(screen.getByRole('alert').textContent).toContain('语音识别权限未开启');

    openHostAddress.mockRejectedValueOnce(new Error('refused'));
    fireEvent.click(screen.getByRole('button', { name: '打开听写设置' }));
    expect(openHostAddress).toHaveBeenCalledWith(
      'x-apple.systempreferences:com.apple.Keyboard-Settings.extension',
    );
    await screen.findByText('请前往系统设置 → 键盘 → 听写，开启听写后重新尝试。');
  });

  test('dictation follows what was typed, corrects the brand name and replaces its own part', () => {
    withRecogniser();
    renderPage(true);
    typeQuestion('门板 ');
    fireEvent.click(microphone());
    expect(input().placeholder).toBe('正在启动语音识别…');
    expect(microphone().getAttribute('title')).toBe('正在启动语音识别，点击结束');
    act(() => recogniser().emitStart());
    expect(input().placeholder).toBe('正在聆听并识别…');
    expect(screen.getByText('正在聆听，识别文字会实时填入提问框。')).toBeTruthy();

    act(() => recogniser().emitResults([{ transcript: '维而墨 颜色' }]));
    expect(input().value).toBe('门板 维尔墨 颜色');
    act(() => recogniser().emitResults([{ transcript: '维而墨颜色有哪些' }]));
    expect(input().value).toBe('门板 维尔墨颜色有哪些');
  });

  test('text typed while listening is kept when the next result arrives', () => {
    withRecogniser();
    renderPage(true);
    fireEvent.click(microphone());
    act(() => recogniser().emitStart());
    act(() => recogniser().emitResults([{ transcript: '门板颜色' }]));
    typeQuestion('门板颜色，白色');
    act(() => recogniser().emitResults([{ transcript: '门板颜色有哪些' }]));
    expect(input().value).toBe('门板颜色，白色 有哪些');
  });

  test('the microphone while listening stops and keeps the text; no notice follows', () => {
    withRecogniser();
    renderPage(true);
    fireEvent.click(microphone());
    act(() => recogniser().emitStart());
    act(() => recogniser().emitResults([{ transcript: '柜体', isFinal: true }]));
    fireEvent.click(screen.getByRole('button', { name: '结束语音输入' }));
    expect(recogniser().calls).toEqual(['start', 'stop']);
    act(() => {
      recogniser().emitError('aborted');
      recogniser().emitEnd();
    });
    expect(input().value).toBe('柜体');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.activeElement).toBe(input());
  });

  test.for([
    {
      name: 'ends after 500 ms with nothing',
      afterMs: 500,
      text: '系统语音识别服务没有成功启动，请检查听写与语音识别设置。',
      settings: true,
    },
    {
      name: 'ends after 1,200 ms with nothing',
      afterMs: 1_200,
      text: '系统语音识别服务没有成功启动，请检查听写与语音识别设置。',
      settings: true,
    },
    {
      name: 'ends after 5 s with nothing',
      afterMs: 5_000,
      text: '没有识别到有效内容，请重新点击麦克风并完整说出问题。',
      settings: false,
    },
  ])('a session that $name', ({ afterMs, text, settings }) => {
    vi.useFakeTimers();
    asAgent(MAC);
    withRecogniser();
    renderPage(true);
    fireEvent.click(microphone());
    act(() => vi.advanceTimersByTime(afterMs));
    act(() => recogniser().emitEnd());
    expect(screen.getByRole('alert').textContent).toContain(text);
    expect(screen.queryByRole('button', { name: '打开听写设置' }) !== null).toBe(settings);
  });

  test('a session still listening after 60 s is stopped', () => {
    vi.useFakeTimers();
    withRecogniser();
    renderPage(true);
    fireEvent.click(microphone());
    act(() => recogniser().emitStart());
    act(() => vi.advanceTimersByTime(59_999));
    expect(recogniser().calls).toEqual(['start']);
    act(() => vi.advanceTimersByTime(1));
    expect(recogniser().calls).toEqual(['start', 'stop']);
  });

  test.for([
    {
      code: 'not-allowed',
      text: '语音识别权限未开启，请允许 VELMO 维尔墨使用麦克风和语音识别。',
      settings: true,
    },
    {
      code: 'service-not-allowed',
      text: '系统语音识别服务未开启，请在系统设置中启用听写后重试。',
      settings: true,
    },
    { code: 'network', text: '系统语音识别服务暂时无法连接，请检查网络后重试。', settings: false },
    {
      code: 'no-speech',
      text: '没有检测到清晰语音，请靠近麦克风后重新说出问题。',
      settings: false,
    },
  ])('the recogniser fails with $code', ({ code, text, settings }) => {
    asAgent(MAC);
    withRecogniser();
    renderPage(true);
    fireEvent.click(microphone());
    act(() => {
      recogniser().emitError(code);
      recogniser().emitEnd();
    });
    expect(screen.getByRole('alert').textContent).toContain(text);
    expect(screen.queryByRole('button', { name: '打开听写设置' }) !== null).toBe(settings);
    expect(microphone().getAttribute('aria-label')).toBe('开始语音输入');
  });

  test('sending the question ends the session; its late results are ignored', async () => {
    withRecogniser();
    renderPage(true);
    fireEvent.click(microphone());
    act(() => recogniser().emitStart());
    act(() => recogniser().emitResults([{ transcript: '量尺流程' }]));
    send();
    await exchange(0);
    const old = recogniser();
    expect(old.calls).toEqual(['start', 'abort']);
    act(() => old.emitResults([{ transcript: '量尺流程有哪些' }]));
    expect(input().value).toBe('');
    expect(exchanges[0].body.question).toBe('量尺流程');
  });

  test('losing the speech permission aborts the session and clears the notice', () => {
    withRecogniser();
    const { setSpeech } = renderPage(true);
    fireEvent.click(microphone());
    act(() => recogniser().emitStart());
    setSpeech(false);
    expect(recogniser().calls).toEqual(['start', 'abort']);
    act(() => recogniser().emitResults([{ transcript: '迟到的结果' }]));
    expect(input().value).toBe('');
    setSpeech(true);
    expect(microphone().getAttribute('aria-label')).toBe('开始语音输入');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
