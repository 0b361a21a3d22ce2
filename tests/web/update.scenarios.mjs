// The self-update prompt in Chromium: the interface served on the development origin, taking
// itself for the desktop host through a stand-in page marker (tests/web/fakeDesktopHost.mjs).
// These scenarios reach no server; the stack is not involved.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { PAGE_ORIGIN, serveInterface } from './environment.mjs';
import {
  emitHostEvent,
  hostCalls,
  installFakeDesktopHost,
  settleHostCall,
} from './fakeDesktopHost.mjs';

const OFFER = {
  rid: 1,
  currentVersion: '2.11.2',
  version: '2.12.0',
  body: '1. 新增 AI 设计学习入口\n2. 修复缓存统计',
};
const CHECK = 'plugin:updater|check';
const INSTALL = 'plugin:updater|download_and_install';
const RESTART = 'plugin:process|restart';

/** Registers the update scenarios; they need only the layer's browser. */
export function updateScenarios(environment) {
  let context;

  before(async () => {
    context = await environment.browser().newContext({ viewport: { width: 1280, height: 800 } });
    await serveInterface(context);
    await installFakeDesktopHost(context, { held: [CHECK, INSTALL, RESTART] });
  });

  after(async () => {
    await context?.close();
  });

  async function openShell() {
    const page = await context.newPage();
    await page.goto(`${PAGE_ORIGIN}/`);
    await page.getByRole('navigation', { name: '主导航' }).waitFor();
    return page;
  }

  const activeInDialog = (page) =>
    page.evaluate(() => document.querySelector('[role="dialog"]').contains(document.activeElement));

  test('the automatic check offers the version; the page behind is out of reach', async () => {
    const page = await openShell();
    await settleHostCall(page, CHECK, { value: OFFER });
    const dialog = page.getByRole('dialog', { name: '发现新版本 2.12.0' });
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '立即更新');
    assert.equal(await page.evaluate(() => document.getElementById('root').inert), true);

    for (let presses = 0; presses < 4; presses += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await activeInDialog(page), `focus stays in the prompt after ${presses + 1} Tab`);
    }
    await page.keyboard.press('Shift+Tab');
    assert.ok(await activeInDialog(page));

    // A click where another page's link in the sidebar lies reaches nothing behind; the
    // next Tab brings focus back into the prompt.
    const hash = await page.evaluate(() => location.hash);
    const link = await page.locator('.side-nav__item:not(.is-active)').first().boundingBox();
    await page.mouse.click(link.x + link.width / 2, link.y + link.height / 2);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => location.hash), hash, 'the shell took no click');
    assert.ok(await activeInDialog(page));

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.getElementById('root').inert), false);
    await page.close();
  });

  test('full screen defers the prompt until it ends', async () => {
    const page = await openShell();
    await page.evaluate(() => {
      const enter = document.createElement('button');
      enter.id = 'enter-full-screen';
      enter.textContent = 'full screen';
      enter.addEventListener('click', () => document.documentElement.requestFullscreen());
      document.body.append(enter);
    });
    await page.click('#enter-full-screen');
    await page.waitForFunction(() => document.fullscreenElement !== null);

    await settleHostCall(page, CHECK, { value: OFFER });
    await page.evaluate(() => {
      location.hash = '#/profile';
    });
    await page.getByText('发现新版本 2.12.0', { exact: true }).waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);

    await page.evaluate(() => document.exitFullscreen());
    await page.getByRole('dialog', { name: '发现新版本 2.12.0' }).waitFor();
    await page.close();
  });

  test('an update without a length sweeps, installs, and asks for a restart when it fails', async () => {
    const page = await openShell();
    await settleHostCall(page, CHECK, { value: OFFER });
    await page.getByRole('button', { name: '立即更新' }).click();
    await emitHostEvent(page, 'velmo-update-progress', {
      rid: 1,
      event: 'Started',
      data: { contentLength: null },
    });
    const bar = page.getByRole('progressbar', { name: '更新进度' });
    await page.waitForFunction(
      () => document.querySelector('.update-prompt__bar--sweeping > span')?.getAnimations().length,
    );
    assert.equal(await bar.getAttribute('aria-valuenow'), null);
    assert.equal(
      await page.evaluate(() => document.activeElement.getAttribute('role')),
      'dialog',
      'busy: the dialog holds focus',
    );
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('dialog').count(), 1, 'no dismissal while downloading');

    await emitHostEvent(page, 'velmo-update-progress', { rid: 1, event: 'Finished' });
    await page.getByText('正在完成安装', { exact: true }).waitFor();
    assert.equal(await bar.getAttribute('aria-valuenow'), '100');

    await settleHostCall(page, INSTALL, { value: null });
    await settleHostCall(page, RESTART, { error: 'restart is not possible' });
    await page.getByRole('alert').filter({ hasText: '更新已安装，请关闭并重新打开应用' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '重新启动');

    const calls = await hostCalls(page);
    assert.deepEqual(
      calls.filter((command) => command.startsWith('plugin:updater') || command === RESTART),
      [CHECK, INSTALL, RESTART],
    );
    assert.ok(calls.includes('plugin:resources|close'), 'the installed update was released');
    await page.close();
  });
}
