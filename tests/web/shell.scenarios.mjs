// The interface shell in Chromium against the local service stack: the built interface served
// on the development origin, signed in by typing as a user would.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { serveInterface, signInByTyping } from './environment.mjs';

const GATED = ['智慧展厅', '工厂直播', 'AI 资料问答'];

/** Registers the shell scenarios on the layer's shared stack and browser. */
export function shellScenarios(environment) {
  let context;

  before(async () => {
    // Short enough that the profile page scrolls.
    context = await environment.browser().newContext({ viewport: { width: 1280, height: 640 } });
    await serveInterface(context);
  });

  after(async () => {
    await context?.close();
  });

  const signIn = (mobile) => signInByTyping(context, environment, mobile);

  const navigationLabels = (page) =>
    page.getByRole('navigation', { name: '主导航' }).getByRole('link').allTextContents();

  async function signOut(page) {
    await page.getByRole('button', { name: /^查看经销商信息：/ }).click();
    await page.getByRole('button', { name: '退出登录' }).click();
    await page.getByRole('button', { name: '登录并进入工作台' }).waitFor();
    await page.close();
  }

  test('an empty permission list hides the gated entries and sends their paths home', async () => {
    const page = await signIn('13800000003');
    const labels = await navigationLabels(page);
    assert.ok(labels.includes('首页'), `entries: ${labels}`);
    for (const gated of GATED) assert.ok(!labels.includes(gated), `${gated} is hidden`);
    assert.equal(await page.locator('.dealer-badge__name').textContent(), '维尔墨上海徐汇体验馆');

    const entries = await page.evaluate(() => history.length);
    await page.evaluate(() => {
      location.hash = '#/showroom';
    });
    await page.waitForFunction(() => location.hash === '#/');
    // The hash change itself is one entry; the replacement adds none.
    assert.equal(await page.evaluate(() => history.length), entries + 1);
    await signOut(page);
  });

  test('collapse, appearance and the scroll position across back and forward', async () => {
    const page = await signIn('13800000001');
    const sidebar = page.locator('.app-sidebar');
    await page.getByRole('button', { name: '收起导航' }).click();
    await page.waitForFunction(
      () => document.querySelector('.app-sidebar').getBoundingClientRect().width === 78,
    );
    assert.equal(await page.getByRole('link', { name: '首页' }).getAttribute('title'), '首页');
    await page.getByRole('button', { name: '展开导航' }).click();
    await page.waitForFunction(
      () => document.querySelector('.app-sidebar').getBoundingClientRect().width === 240,
    );
    assert.ok(await sidebar.isVisible());

    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    const before = await theme();
    await page.getByRole('button', { name: '切换外观' }).click();
    const switched = before === 'dark' ? 'light' : 'dark';
    assert.equal(await theme(), switched);
    assert.equal(await page.evaluate(() => localStorage.getItem('velmo.desktop.theme')), switched);

    await page.getByRole('button', { name: /^查看经销商信息：/ }).click();
    await page.getByRole('heading', { name: '个人中心', level: 1 }).first().waitFor();
    const main = page.locator('.app-shell__main');
    const scrollable = await main.evaluate(
      (element) => element.scrollHeight - element.clientHeight,
    );
    assert.ok(scrollable > 200, `the profile page scrolls (${scrollable} px)`);
    await main.evaluate((element) => element.scrollTo(0, 180));
    await page.waitForFunction(() => document.querySelector('.app-shell__main').scrollTop === 180);

    await page.getByRole('link', { name: '首页' }).click();
    await page.waitForFunction(() => location.hash === '#/');
    assert.equal(await main.evaluate((element) => element.scrollTop), 0);
    await page.goBack();
    await page.waitForFunction(() => location.hash === '#/profile');
    await page.waitForFunction(() => document.querySelector('.app-shell__main').scrollTop === 180);
    await page.goForward();
    await page.waitForFunction(() => location.hash === '#/');
    await page.goBack();
    await page.waitForFunction(() => document.querySelector('.app-shell__main').scrollTop === 180);
    await signOut(page);
  });
}
