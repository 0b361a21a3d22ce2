import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { listWindows, pixel, screenshot, startDisplay, startHost, waitFor } from './harness.mjs';

let display;
let host;

before(async () => {
  display = await startDisplay();
  host = await startHost(display.display, { hostArgs: ['--withhold-bridge'] });
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await display?.stop();
  }
});

test('at start only the splash window shows, 440 x 280, centred and dark', async () => {
  const windows = await listWindows(display.display);
  assert.equal(windows.length, 1, JSON.stringify(windows));
  const [splash] = windows;
  assert.equal(splash.title, 'VELMO 维尔墨');
  assert.deepEqual([splash.width, splash.height], [440, 280]);
  assert.equal(splash.x, (display.width - 440) / 2);
  assert.equal(splash.y, (display.height - 280) / 2);
  assert.equal(await pixel(display.display, splash.x + 4, splash.y + 4), '#171512');
  await screenshot(display.display, 'splash');
});

test('the hidden main window loads index.html from the embedded assets', async () => {
  const [href, title, rootText] = await waitFor(async () => {
    const state = await host.execute(
      'return [location.href, document.title, document.getElementById("root").textContent]',
    );
    return state[2] ? state : null;
  }, 'the interface to render');
  assert.equal(href, 'velmo://localhost/index.html');
  assert.equal(title, 'VELMO 维尔墨数字展厅');
  // No stored session: the interface draws the sign-in page.
  assert.match(rootText, /经销商登录/);
});

test('every page answer carries a policy whose style nonce is the one in the page', async () => {
  const [policy, page] = await host.executeAsync(`
    const done = arguments[arguments.length - 1];
    fetch('/index.html').then(async (r) => done([r.headers.get('content-security-policy'), await r.text()]));
  `);
  const headerNonce = policy.match(/style-src [^;]*'nonce-([^']+)'/)?.[1];
  const pageNonce = page.match(/<style nonce="([^"]+)"/)?.[1];
  assert.ok(headerNonce, policy);
  assert.equal(pageNonce, headerNonce);
  assert.ok(Buffer.from(headerNonce, 'base64').length >= 16);
  assert.match(policy, /frame-ancestors 'none'/);
});

test('an inline script without the nonce does not run', async () => {
  const [ran, violation] = await host.executeAsync(`
    const done = arguments[arguments.length - 1];
    let violation = null;
    document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; });
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.head.append(script);
    setTimeout(() => done([window.__inlineRan === true, violation]), 200);
  `);
  assert.equal(ran, false);
  assert.match(violation ?? '', /^script-src/);
});

test('without a readiness signal the fail-open reveals the main window after 10 seconds', async () => {
  const failOpen = 'frontend did not complete startup within 10 seconds; revealing the main window';
  const windows = await waitFor(
    async () => {
      const visible = await listWindows(display.display);
      return visible.some((w) => w.width > 440) ? visible : null;
    },
    'the main window',
    30_000,
    250,
  );
  assert.ok(Date.now() - host.startedAt >= 10_000);
  assert.equal(windows.length, 1, 'the splash window is gone');
  const [main] = windows;
  assert.equal(main.width, display.width, 'maximized');
  assert.equal(host.stderr().split(failOpen).length - 1, 1);
  // The revealed window paints the interface: the sign-in panel's surface on the right.
  const panel = () => pixel(display.display, main.x + Math.round(main.width * 0.9), main.y + 40);
  await waitFor(async () => (await panel()) === '#f8f7f3', 'the sign-in panel on screen', 15_000);
  await screenshot(display.display, 'main');
});
