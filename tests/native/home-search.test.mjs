// The home page and the local search on the real host against the local service stack: after
// sign-in the home page shows its hero and the library counts from the stack's modules; its
// "查找全部内容" link opens the search, whose quick-access view counts the index; a query finds
// entries of several kinds, and a product found by a word of its description opens its page. Screenshots of the home
// page, the quick-access view and the results, light and dark.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  clickOn,
  screenshotsInBothThemes,
  signInThroughPage,
  stackControl,
  startHost,
  startScenario,
  typeInto,
  waitFor,
} from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';
const MOBILE = '13800000001';

let scenario;
let display;
let host;

const text = (css) =>
  host.execute('return document.querySelector(arguments[0])?.textContent ?? ""', [css]);
const hash = () => host.execute('return location.hash');

/** The library card's figure whose title is `title`. */
const libraryFigure = (title) =>
  host.execute(
    `return [...document.querySelectorAll('.home-library__card')]
       .find((card) => card.querySelector('.home-library__title')?.textContent === arguments[0])
       ?.querySelector('.home-library__figure')?.textContent ?? null`,
    [title],
  );

/**
 * The kind filters' labels and the kind label, title and link of every result row shown for
 * `query`, read together (null before the rows of that query show).
 */
const results = async (query) =>
  JSON.parse(
    await host.execute(
      `const list = document.querySelector('.search-result-list');
     if (list?.getAttribute('aria-label') !== arguments[0]) return 'null';
     return JSON.stringify({
       filters: [...document.querySelectorAll('.search-filter')].map((button) => button.textContent),
       rows: [...list.querySelectorAll('.search-result')].map((row) => ({
         kind: row.querySelector('.search-result__kind').textContent,
         title: row.querySelector('.search-result__title').textContent,
         href: row.getAttribute('href'),
       })),
     });`,
      [`“${query}”的搜索结果`],
    ),
  );

/** Moves the pointer off the page's cards, so no hover state shows in the screenshots. */
const pointerAway = () =>
  host.command('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', x: 4, y: 4, origin: 'viewport' }],
      },
    ],
  });

/** Waits until every picture on screen has loaded or failed, so screenshots show no gaps. */
const picturesSettled = (what) =>
  waitFor(
    () =>
      host.execute(`
        return [...document.images]
          .filter((image) => image.getBoundingClientRect().top < innerHeight)
          .every((image) => image.complete);
      `),
    what,
    30_000,
  );

before(async () => {
  if (skip) return;
  scenario = await startScenario('home-search');
  ({ display } = scenario);
  await stackControl('reset');
  host = await startHost(display.display, { home: scenario.home });
  await waitFor(async () => (await text('h1')) === '经销商登录', 'the sign-in page', 30_000);
  await signInThroughPage(host, MOBILE, scenario.log);
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await scenario?.close();
  }
});

test('the signed-in user lands on the home page with its hero and counts', { skip }, async () => {
  await waitFor(
    async () => (await text('.home-hero__title')) !== '',
    'the home page after sign-in',
    60_000,
  );
  assert.ok(['', '#/'].includes(await hash()), 'the home route');
  const counts = await waitFor(
    async () => {
      const products = await libraryFigure('产品与材质');
      const films = await libraryFigure('品牌影片');
      return /^\d+$/.test(products ?? '') && /^\d+$/.test(films ?? '') ? { products, films } : null;
    },
    'the product and film counts',
    60_000,
  );
  assert.ok(Number(counts.products) > 0 && Number(counts.films) > 0, JSON.stringify(counts));
  assert.equal(await libraryFigure('智慧展厅图片'), '17,809');
  const actions = await host.execute(
    "return [...document.querySelectorAll('.home-hero__action')].map((link) => link.textContent)",
  );
  assert.deepEqual(actions, ['进入智慧展厅', '浏览产品体系']);
  await picturesSettled('the hero picture');
  await pointerAway();
  await screenshotsInBothThemes(host, display.display, 'home');
  await host.execute(
    "const main = document.querySelector('.app-shell__main'); main.scrollTop = main.scrollHeight; return true",
  );
  await screenshotsInBothThemes(host, display.display, 'home-library');
  await host.execute("document.querySelector('.app-shell__main').scrollTop = 0; return true");
});

test(
  'the home page leads to the search, which finds several kinds and opens a product',
  { skip },
  async () => {
    await clickOn(host, '.home-section__link');
    await waitFor(async () => (await hash()) === '#/search', 'the search page');
    const indexed = await waitFor(
      async () => /^已建立 (\d+) 项内容索引$/.exec(await text('.search-section-head p'))?.[1],
      'the index count',
      60_000,
    );
    assert.ok(Number(indexed) > 0);
    const focused = await host.execute(
      "return document.activeElement === document.querySelector('.search-box input')",
    );
    assert.equal(focused, true);
    await screenshotsInBothThemes(host, display.display, 'search-quick');

    await typeInto(host, '.search-box input', '门');
    const { filters, rows } = await waitFor(() => results('门'), 'results for 门');
    assert.equal(await hash(), '#/search?q=%E9%97%A8');
    const counted = Object.fromEntries(filters.map((label) => label.split(' · ')));
    for (const kind of ['功能', '产品', '历史案例', '资料']) {
      assert.ok(Number(counted[kind]) > 0, `${kind} in ${filters.join(', ')}`);
    }
    assert.equal(rows.length, Math.min(60, Number(counted['全部'])));

    // Cleared, the route loses its query; "设计" shows a document, a feature and products at the top.
    await clickOn(host, 'button[aria-label="清空搜索"]');
    await waitFor(async () => (await hash()) === '#/search', 'the query gone from the route');
    await typeInto(host, '.search-box input', '设计');
    const mixed = (await waitFor(() => results('设计'), 'results for 设计')).rows;
    assert.equal(await hash(), '#/search?q=%E8%AE%BE%E8%AE%A1');
    const kinds = new Set(mixed.slice(0, 8).map((row) => row.kind));
    assert.ok(kinds.size >= 2, `kinds at the top: ${[...kinds].join(', ')}`);
    await picturesSettled('the result pictures');
    await screenshotsInBothThemes(host, display.display, 'search-results');

    const product = mixed.find((row) => row.kind === '产品');
    assert.ok(product, 'a product among the results');
    await clickOn(host, `.search-result[href="${product.href}"]`);
    await waitFor(
      async () => (await text('.product-info__title')) === product.title,
      `the page of ${product.title}`,
      30_000,
    );
    assert.equal(await hash(), product.href);
  },
);
