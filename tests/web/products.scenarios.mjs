// The product center and the smart showroom in Chromium against the local service stack.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { serveInterface, signInByTyping } from './environment.mjs';

/** Registers the product and showroom scenarios on the layer's shared stack and browser. */
export function productScenarios(environment) {
  const contexts = [];

  after(async () => {
    for (const context of contexts) await context.close();
  });

  /** A signed-in page in a context of its own, so every scenario starts with empty storage. */
  async function signIn(mobile) {
    const context = await environment.browser().newContext({
      viewport: { width: 1440, height: 900 },
    });
    contexts.push(context);
    await serveInterface(context);
    return signInByTyping(context, environment, mobile);
  }

  const open = async (page, label) => {
    await page
      .getByRole('navigation', { name: '主导航' })
      .getByRole('link', { name: label })
      .click();
  };

  test('product center: categories, collections, search, a detail and back', async () => {
    const page = await signIn('13800000001');
    await open(page, '产品中心');
    const grid = page.locator('.product-grid > li');
    await page.locator('.product-toolbar__count', { hasText: '445' }).waitFor();
    // The grid renders in steps as its end nears the view: scrolling down brings all 445.
    assert.equal(await grid.count(), 48);
    await page.waitForFunction(() => {
      const main = document.querySelector('.app-shell__main');
      main.scrollTop = main.scrollHeight;
      return document.querySelectorAll('.product-grid > li').length === 445;
    });
    await page.evaluate(() => (document.querySelector('.app-shell__main').scrollTop = 0));

    await page.getByRole('button', { name: /软装/ }).click();
    const index = page.getByRole('complementary', { name: '软装分类' });
    await index.waitFor();
    assert.deepEqual(await index.locator('.collection-index__title').allTextContents(), [
      '全部系列',
      '窗帘',
      '墙布',
      '墙纸',
      '艺术墙景',
    ]);
    await page.getByRole('searchbox').fill('赫斯卓窗帘 101');
    await page.locator('.product-toolbar__count', { hasText: '001' }).waitFor();
    await grid.first().getByRole('link').click();
    await page.getByRole('heading', { name: '赫斯卓窗帘 101' }).waitFor();
    // A product-line record keeps its gallery: more than one picture in the rail.
    assert.ok((await page.locator('.product-media-rail button').count()) > 1);
    // The stack draws a picture on its first request: slow on a busy machine.
    await page.waitForFunction(
      () => document.querySelector('.product-stage__image')?.dataset.imageState === 'ready',
      undefined,
      { timeout: 90_000 },
    );

    await page.getByRole('button', { name: '返回产品中心' }).click();
    await page.locator('.product-toolbar__count', { hasText: '001' }).waitFor();
    assert.equal(await page.getByRole('searchbox').inputValue(), '赫斯卓窗帘 101');
    await page.close();
  });

  test('a malformed product address shows "未找到该产品"', async () => {
    const page = await signIn('13800000001');
    await page.evaluate(() => {
      location.hash = '#/products/%E0%A4%A';
    });
    await page.getByText('未找到该产品').waitFor();
    await page.close();
  });

  test('showroom: stepping, the empty and one-picture categories, full screen', async () => {
    const page = await signIn('13800000001');
    await open(page, '智慧展厅');
    const stage = page.getByRole('region', { name: '展厅图片' });
    const position = stage.locator('.showroom-stage__position');
    await page.waitForFunction(
      () => document.querySelector('.showroom-stage__picture')?.dataset.imageState === 'ready',
    );
    const shows = (number) => position.filter({ hasText: new RegExp(`^${number} / `) }).waitFor();
    await shows('01');
    // While the next picture loads the stage keeps the previous one with its own caption.
    await page.keyboard.press('ArrowRight');
    await shows('02');
    await stage.hover();
    await page.mouse.wheel(0, -120);
    await shows('01');

    const panel = page.getByRole('complementary', { name: '分类筛选' });
    await panel.getByRole('searchbox').fill('单张样板');
    await panel.getByRole('button', { name: /单张样板/ }).click();
    await position.filter({ hasText: '01 / 01' }).waitFor();
    assert.equal(await stage.getByRole('button', { name: '下一张' }).isDisabled(), true);
    assert.equal(await page.locator('.showroom-thumbnails__item').count(), 1);

    await panel.getByRole('searchbox').fill('新品待上架');
    await panel.getByRole('button', { name: /新品待上架/ }).click();
    await stage.getByText('这个分类暂无展厅图片').waitFor();

    await panel.getByRole('button', { name: '门墙柜' }).click();
    await stage.getByRole('button', { name: '全屏' }).click();
    await page.waitForFunction(() =>
      document.fullscreenElement?.classList.contains('showroom-stage'),
    );
    await stage.getByRole('button', { name: '退出全屏' }).waitFor();
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.fullscreenElement === null);
    await stage.getByRole('button', { name: '全屏' }).waitFor();
    assert.ok(!(await stage.getAttribute('class')).includes('presenting'));
    await page.close();
  });

  test('showroom: saving an original outside the desktop host says where it works', async () => {
    const page = await signIn('13800000001');
    await open(page, '智慧展厅');
    await page.getByRole('button', { name: /^保存原图：/ }).click();
    const notice = page.getByRole('alert').filter({ hasText: '图片保存失败' });
    await notice.getByText('请在维尔墨桌面客户端中保存图片').waitFor();
    await page.getByRole('button', { name: '关闭图片保存提示' }).click();
    await notice.waitFor({ state: 'detached' });
    await page.close();
  });

  test('showroom: a newly published policy shows only its systems after a refresh', async () => {
    const page = await signIn('13800000001');
    await open(page, '智慧展厅');
    const tops = page.getByRole('toolbar', { name: '展厅体系' }).getByRole('button');
    await tops.filter({ hasText: /^空间/ }).waitFor();
    assert.equal(await tops.count(), 8);
    await environment.control('content/publish', {
      module: 'showroom',
      data: {
        visibleTopCategories: [{ id: '20322109', title: '空间展示', sourceOrder: 0 }],
        titleAliases: {},
      },
    });
    try {
      await page.getByRole('button', { name: '刷新展厅内容' }).click();
      await tops.filter({ hasText: /^空间展示/ }).waitFor();
      assert.equal(await tops.count(), 1);
      assert.equal(await tops.first().getAttribute('aria-pressed'), 'true');
    } finally {
      await environment.control('reset');
      await environment.control('auth/settings', { smsRetryAfterSeconds: 1 });
      await page.close();
    }
  });
}
