// The 奥设计 sign-in script against small sign-in pages in jsdom: when it fills and submits,
// and when it must leave the page alone.
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const scriptText = readFileSync(
  new URL('../../../host/oru_branding/sign_in_script.js', import.meta.url),
  'utf8',
);
const EDITOR = 'https%3A%2F%2Feditor.oru-design.test%2Feditor%2Fdesign';
const TRUSTED = `https://passport.oru-design.test/login?appId=layoutai&redirect_uri=${EDITOR}`;
const ACCOUNT = { username: 'velmo-sh-xh-001', password: 'secret-1' };

// The host's assembly: hosts, logo, then the credentials as JSON (line separators escaped).
function assemble(credentials: { username: string; password: string } | null): string {
  const config =
    credentials === null
      ? 'null'
      : JSON.stringify({ username: credentials.username, password: credentials.password })
          .replaceAll('\u2028', '\\u2028')
          .replaceAll('\u2029', '\\u2029');
  return scriptText
    .replaceAll('__VELMO_ORU_SIGN_IN_HOST__', 'passport.oru-design.test')
    .replaceAll('__VELMO_ORU_EDITOR_HOST__', 'editor.oru-design.test')
    .replaceAll('__VELMO_LOGO_DATA_URI__', 'data:image/png;base64,AAAA')
    .replaceAll('__VELMO_ORU_AUTO_LOGIN_CONFIG__', config);
}

const PASSWORD_FORM = `
  <div class="page"><div class="title">奥设计登录</div><div class="thelogin"><div class="login-box">
    <div class="tab-card"><span class="tab-item">短信登录</span><span class="tab-item">密码登录</span></div>
    <form class="user">
      <input type="text" name="username" placeholder="请输入用户名/手机/邮箱" __USER__>
      <input type="password" name="password" placeholder="请输入密码">
    </form>
    <div class="agreement"><label><input type="checkbox" name="agree" __AGREED__></label></div>
    <div class="row-button"><button type="button" class="button" __DISABLED__>登录</button></div>
    <div class="bottom-tip"><a href="/register">立即注册</a></div>
  </div></div></div>`;

interface PageOptions {
  url?: string;
  label?: string;
  credentials?: { username: string; password: string } | null;
  body?: string;
  agreed?: boolean;
  typedUser?: string;
  disabled?: boolean;
  storage?: Record<string, string>;
}

function openPage(options: PageOptions = {}) {
  const body = (options.body ?? PASSWORD_FORM)
    .replace('__USER__', options.typedUser ? `value="${options.typedUser}"` : '')
    .replace('__AGREED__', options.agreed === false ? '' : 'checked')
    .replace('__DISABLED__', options.disabled ? 'disabled' : '');
  const dom = new JSDOM(
    `<!doctype html><html><head><title>原标题</title></head><body>${body}</body></html>`,
    {
      url: options.url ?? TRUSTED,
      runScripts: 'outside-only',
      pretendToBeVisual: true,
    },
  );
  const window = dom.window as unknown as Window & typeof globalThis & Record<string, unknown>;
  // The page's timers are the test's fake timers.
  window.setTimeout = globalThis.setTimeout as typeof window.setTimeout;
  window.clearTimeout = globalThis.clearTimeout as typeof window.clearTimeout;
  window.setInterval = globalThis.setInterval as typeof window.setInterval;
  window.clearInterval = globalThis.clearInterval as typeof window.clearInterval;
  window.requestAnimationFrame = (callback: FrameRequestCallback) =>
    globalThis.setTimeout(() => callback(Date.now()), 16) as unknown as number;
  for (const [key, value] of Object.entries(options.storage ?? {})) {
    window.sessionStorage.setItem(key, value);
  }
  window.__VELMO_WINDOW_METADATA__ = Object.freeze({ label: options.label ?? 'ai-oru-design' });
  const clicks: string[] = [];
  const button = window.document.querySelector('.row-button button');
  button?.addEventListener('click', () => {
    const form = window.document.querySelector('form')!;
    clicks.push(
      `${(form.querySelector('[name=username]') as HTMLInputElement).value}|${(form.querySelector('[name=password]') as HTMLInputElement).value}`,
    );
  });
  const seen: string[] = [];
  window.document.addEventListener(
    'input',
    (event) => seen.push((event.target as HTMLInputElement).name),
    true,
  );
  window.eval(assemble(options.credentials === undefined ? ACCOUNT : options.credentials));
  return { window, document: window.document, clicks, seen };
}

function field(document: Document, name: string): string {
  return (document.querySelector(`[name=${name}]`) as HTMLInputElement).value;
}

describe('sign-in script', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('brands the page, fills the account once and presses the page own button', async () => {
    const page = openPage();
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.document.documentElement.getAttribute('data-velmo-oru-login')).toBe('active');
    expect(page.document.documentElement.getAttribute('data-velmo-oru-layout')).toBe('desktop');
    expect(page.document.title).toBe('奥设计 · VELMO');
    expect(page.document.querySelector('.bottom-tip')!.classList).toContain('velmo-oru-hidden');
    expect(page.clicks).toEqual(['velmo-sh-xh-001|secret-1']);
    expect(page.seen).toEqual(['username', 'password']);
    expect(page.window.sessionStorage.getItem('velmo:oru:auto-login:attempted:v1')).toBe('1');
    expect(JSON.stringify(page.window.sessionStorage)).not.toContain('secret-1');
  });

  it.each([
    ['two appId values', `${TRUSTED}&appId=layoutai`],
    ['another appId', TRUSTED.replace('layoutai', 'other')],
    ['two redirect targets', `${TRUSTED}&redirect_uri=${EDITOR}`],
    ['a target on another host', TRUSTED.replace('editor.oru-design.test', 'evil.test')],
    ['a target on another path', TRUSTED.replace('%2Feditor%2Fdesign', '%2Feditor%2Fother')],
    ['a target with a query', `${TRUSTED}%3Fx%3D1`],
    [
      'a doubly encoded target',
      TRUSTED.replace(
        EDITOR,
        encodeURIComponent(decodeURIComponent(EDITOR)).replaceAll('%', '%25'),
      ),
    ],
    ['a plain http target', TRUSTED.replace('https%3A', 'http%3A')],
  ])('brands but never fills a request with %s', async (_, url) => {
    const page = openPage({ url });
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.document.documentElement.getAttribute('data-velmo-oru-login')).toBe('active');
    expect(field(page.document, 'username')).toBe('');
    expect(page.clicks).toEqual([]);
  });

  it.each([
    ['another window', { label: 'ai-dreamer' }],
    ['another host', { url: TRUSTED.replace('passport.', 'www.') }],
  ])('leaves the page untouched in %s', async (_, options: PageOptions) => {
    const page = openPage(options);
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.document.documentElement.hasAttribute('data-velmo-oru-login')).toBe(false);
    expect(page.document.getElementById('velmo-oru-login-shell')).toBeNull();
    expect(page.document.title).toBe('原标题');
    expect(page.clicks).toEqual([]);
  });

  it('fills nothing when the user or a password manager typed first', async () => {
    const page = openPage({ typedUser: 'someone' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(field(page.document, 'password')).toBe('');
    expect(page.clicks).toEqual([]);
  });

  it('does not sign in again after a reload in the same window', async () => {
    const page = openPage({ storage: { 'velmo:oru:auto-login:attempted:v1': '1' } });
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.document.documentElement.getAttribute('data-velmo-oru-login')).toBe('active');
    expect(field(page.document, 'username')).toBe('');
    expect(page.clicks).toEqual([]);
  });

  it('never ticks an agreement box: the values stay for the user', async () => {
    const page = openPage({ agreed: false });
    await vi.advanceTimersByTimeAsync(1000);
    expect(field(page.document, 'username')).toBe('velmo-sh-xh-001');
    expect(page.clicks).toEqual([]);
  });

  it('waits for a disabled button and gives up after twelve checks', async () => {
    const waiting = openPage({ disabled: true });
    await vi.advanceTimersByTimeAsync(300);
    waiting.document.querySelector('button.button')!.removeAttribute('disabled');
    await vi.advanceTimersByTimeAsync(1000);
    expect(waiting.clicks).toHaveLength(1);

    const stuck = openPage({ disabled: true });
    await vi.advanceTimersByTimeAsync(2000);
    stuck.document.querySelector('button.button')!.removeAttribute('disabled');
    await vi.advanceTimersByTimeAsync(1000);
    expect(stuck.clicks).toEqual([]);
  });

  it('fills awkward passwords exactly', async () => {
    const password = `it's "quoted" \\ \u2028 __VELMO_LOGO_DATA_URI__`;
    const page = openPage({ credentials: { username: 'velmo-sh-xh-001', password } });
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.clicks).toEqual([`velmo-sh-xh-001|${password}`]);
  });

  it('without credentials brands the form and fills nothing', async () => {
    const page = openPage({ credentials: null });
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.document.documentElement.getAttribute('data-velmo-oru-login')).toBe('active');
    expect(page.clicks).toEqual([]);
  });

  it('offers the service page itself when the form never appears', async () => {
    const page = openPage({ body: '<div id="app"><p id="notice">登录组件升级中</p></div>' });
    await vi.advanceTimersByTimeAsync(1000);
    const shell = page.document.getElementById('velmo-oru-login-shell')!;
    expect(page.document.documentElement.getAttribute('data-velmo-oru-login')).toBe('pending');
    expect(shell.hasAttribute('data-loading-long')).toBe(false);
    // The page names itself after branding began (its <title> comes later, or its framework).
    page.document.title = '奥设计 - 账号登录';
    await vi.advanceTimersByTimeAsync(500);
    expect(page.document.title).toBe('奥设计 · VELMO');

    await vi.advanceTimersByTimeAsync(7500);
    expect(shell.getAttribute('data-loading-long')).toBe('true');
    expect(shell.textContent).toContain('登录服务加载时间较长');
    const original = Array.from(shell.querySelectorAll('button')).find(
      (b) => b.textContent === '显示原页面',
    )!;
    original.click();
    await vi.advanceTimersByTimeAsync(2000);
    expect(page.document.getElementById('velmo-oru-login-shell')).toBeNull();
    expect(page.document.documentElement.hasAttribute('data-velmo-oru-login')).toBe(false);
    expect(page.document.title).toBe('奥设计 - 账号登录');
    expect(page.document.getElementById('notice')).not.toBeNull();
  });

  it('removes every change when the page leaves the sign-in route', async () => {
    const page = openPage();
    await vi.advanceTimersByTimeAsync(1000);
    page.window.history.pushState({}, '', '/register');
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.document.documentElement.hasAttribute('data-velmo-oru-login')).toBe(false);
    expect(page.document.querySelector('[data-velmo-oru-hidden]')).toBeNull();
    expect(page.document.querySelector('.bottom-tip')!.classList).not.toContain('velmo-oru-hidden');
    expect(page.document.title).toBe('原标题');
  });
});
