// The knowledge assistant on the real host against the local service stack: this engine has no
// speech recogniser and the page says so; an answer streams through the host's HTTP client
// chunk by chunk and renders with its sources; hostile markdown renders inert; broken and edge
// streams from the stack end as the client's rules say; losing the speech permission takes the
// microphone away. Screenshots of the streamed answer and of the dictation notice, light and dark.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import {
  clickOn,
  signInToShell,
  screenshotsInBothThemes,
  stackControl,
  startHost,
  typeInto,
  startScenario,
  waitFor,
} from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';
const MOBILE = '13800000001';

let scenario;
let display;
let host;
let home;
let log;

const type = (css, text) => typeInto(host, css, text);
const click = (css) => clickOn(host, css);

const text = (css) =>
  host.execute('return document.querySelector(arguments[0])?.textContent ?? ""', [css]);

async function openKnowledge() {
  await host.execute('location.hash = "#/knowledge"; return true');
  await waitFor(async () => (await text('h1')) === 'AI 资料问答', 'the knowledge page', 30_000);
}

/** Asks a question through the question box; the page starts a new conversation first. */
async function ask(question) {
  await host.execute('document.querySelector(".knowledge-panel__new")?.click(); return true');
  await waitFor(
    () =>
      host.execute(
        'return document.querySelector(".knowledge-composer__input")?.disabled === false',
      ),
    'the question box enabled',
  );
  await type('.knowledge-composer__input', question);
  await click('button[aria-label="发送问题"]');
}

/** The state of the latest answer: its text, whether it still runs, its error. */
const latestAnswer = () =>
  host.execute(`
    const answers = document.querySelectorAll('.knowledge-message--assistant');
    const answer = answers[answers.length - 1];
    return {
      text: answer?.querySelector('.knowledge-message__answer')?.textContent ?? '',
      running: document.querySelector('button[aria-label="停止回答"]') !== null,
      error: answer?.querySelector('.knowledge-message__error span')?.textContent ?? null,
      citations: answer?.querySelectorAll('.knowledge-citation').length ?? 0,
    };
  `);

const settled = () =>
  waitFor(
    async () => {
      const state = await latestAnswer();
      return state.running ? null : state;
    },
    'the answer settled',
    60_000,
  );

before(async () => {
  if (skip) return;
  scenario = await startScenario('knowledge');
  ({ display, log, home } = scenario);
  await stackControl('reset');
  host = await startHost(display.display, { home });
  await signInToShell(host, MOBILE, log);
  await openKnowledge();
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await scenario?.close();
  }
});

test('this engine has no speech recogniser and the page says so', { skip }, async () => {
  const engine = await host.execute(
    'return [typeof window.webkitSpeechRecognition, typeof window.SpeechRecognition]',
  );
  assert.deepEqual(engine, ['undefined', 'undefined']);
  await click('button[aria-label="开始语音输入"]');
  await waitFor(
    async () =>
      (await text('.knowledge-voice-notice__text')) === '当前系统 WebView 不支持语音识别。',
    'the not-supported notice',
  );
  // Not a Mac: no way to the dictation settings is offered.
  assert.equal(await text('.knowledge-voice-notice'), '当前系统 WebView 不支持语音识别。');
  await screenshotsInBothThemes(host, display.display, 'knowledge-dictation-unsupported');
  await click('.knowledge-voice-notice__close');
});

test(
  'an answer streams through the host client chunk by chunk, then shows its sources',
  {
    skip,
  },
  async () => {
    await stackControl('knowledge/scenario', { name: 'slow' });
    const mark = readFileSync(log, 'utf8').length;
    await ask('木门产品手册在哪里看');
    // Part of the text is on screen while the answer still runs: it arrived in pieces.
    const partial = await waitFor(
      async () => {
        const state = await latestAnswer();
        return state.running && state.text.length > 0 ? state : null;
      },
      'text while the answer runs',
      30_000,
      50,
    );
    const done = await settled();
    assert.equal(done.error, null);
    assert.ok(done.text.length > partial.text.length, 'the text grew after the first piece');
    assert.ok(done.text.startsWith(partial.text.slice(0, 10)));
    assert.ok(done.citations > 0);
    assert.match(await text('.knowledge-citation__page'), /^第 \d+ 页$/);
    assert.match(
      readFileSync(log, 'utf8').slice(mark),
      /api\.velmo\.test POST \/app\/v1\/velmo\/knowledge\/answers 200/,
    );
    assert.equal(
      await host.execute('return document.querySelectorAll(".markdown-table").length'),
      1,
    );

    await screenshotsInBothThemes(host, display.display, 'knowledge-answer');

    // A source opens the reader's address of the cited page.
    await click('.knowledge-citation');
    await waitFor(() => host.execute('return location.hash'), 'a navigation');
    await openKnowledge();
  },
);

test(
  'hostile markdown renders inert; pictures of the image host load over HTTPS',
  { skip },
  async () => {
    await stackControl('knowledge/scenario', { name: 'markdown-hostile' });
    await ask('安全检查');
    const done = await settled();
    assert.equal(done.error, null);
    const answer = await waitFor(
      () =>
        host.execute(`
        const root = [...document.querySelectorAll('.knowledge-message__answer')].pop();
        const images = [...root.querySelectorAll('img')];
        if (!images.every((image) => image.complete)) return false;
        return {
          injected: window.__velmoInjected ?? 'nothing',
          dangerous: root.querySelectorAll('script, iframe, svg, form, style, source, object, embed').length,
          handlers: [...root.querySelectorAll('*')].flatMap((node) =>
            [...node.attributes].map((attribute) => attribute.name).filter((name) => name.startsWith('on') || name === 'style')),
          images: images.map((image) => [image.getAttribute('src'), image.naturalWidth > 0]),
          links: [...root.querySelectorAll('a')].map((link) =>
            [link.getAttribute('href'), link.target, link.rel]),
        };
      `),
      'every picture of the answer loaded or failed',
    );
    assert.equal(answer.injected, 'nothing');
    assert.equal(answer.dangerous, 0);
    assert.deepEqual(answer.handlers, []);
    assert.deepEqual(answer.images, [
      ['https://docimg.velmo-ai.test/knowledge/hostile-oak.jpg', true],
      ['https://docimg.velmo-ai.test/knowledge/upgrade-walnut.jpg', true],
      ['https://docimg.velmo-ai.test/knowledge/picture-ash.jpg', true],
    ]);
    assert.deepEqual(answer.links, [
      [null, '_blank', 'noopener noreferrer'],
      [null, '_blank', 'noopener noreferrer'],
      ['https://www.velmo.test/about', '_blank', 'noopener noreferrer'],
    ]);
    // Nothing was asked of the foreign picture host.
    assert.doesNotMatch(readFileSync(log, 'utf8'), /images\.example\.test/);
  },
);

test('broken and edge streams end as the client rules say', { skip }, async () => {
  const cases = [
    ['split-utf8', null],
    ['split-crlf', null],
    ['lone-cr', null],
    ['bom', null],
    ['done-and-unknown', null],
    ['stream-at-limit', null],
    ['stream-over-limit', '流式响应超过大小限制'],
    ['line-over-limit', '流式响应单行过长'],
    ['invalid-utf8', '服务响应不是有效的 UTF-8 文本'],
    ['no-completed', '流式响应未完整结束'],
    ['error-event', '生成服务暂时中断，请稍后重试'],
    ['too-many-citations', '知识问答引用数量过多'],
  ];
  const outcomes = [];
  for (const [name] of cases) {
    await stackControl('knowledge/scenario', { name });
    await ask('木门产品手册在哪里看');
    const done = await settled();
    outcomes.push([name, done.error]);
    if (done.error === null) assert.ok(done.text.includes('木门'), `${name}: ${done.text}`);
  }
  assert.deepEqual(outcomes, cases);
});

test(
  'an account with the knowledge permission but not speech loses the microphone',
  { skip },
  async () => {
    const microphone = () =>
      host.execute('return document.querySelector(".knowledge-composer__mic") !== null');
    assert.equal(await microphone(), true);
    await stackControl('accounts/permissions', {
      mobile: MOBILE,
      permissions: ['velmo.app.access', 'velmo.knowledge.use'],
    });
    // Regaining focus validates the session, which brings the new permission list.
    await waitFor(
      async () =>
        (await host.execute('window.dispatchEvent(new Event("focus")); return true')) &&
        !(await microphone()),
      'the microphone gone',
    );
    assert.equal(await text('h1'), 'AI 资料问答');
    assert.equal(
      await text('.knowledge-composer__caption'),
      '点击麦克风，使用系统语音识别输入问题。',
    );
    await stackControl('accounts/permissions', { mobile: MOBILE, permissions: null });
  },
);
