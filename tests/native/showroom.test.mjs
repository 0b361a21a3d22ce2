// The product center and the smart showroom on the real host against the local service stack:
// full screen entered and left through the window (also by the window manager's own control),
// one original saved through the save dialog with its digest checked, and the screenshots of
// both pages in light and dark.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { connectDownloadProbe } from './download-probe.mjs';
import {
  buildDir,
  listWindows,
  pixel,
  screenshot,
  signInThroughPage,
  startHost,
  startScenario,
  waitFor,
} from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';
const mobile = '13800000001';
const screenshots = join(import.meta.dirname, '../../docs/screenshots');

let scenario;
let display;
let host;
let probe;

before(async () => {
  if (skip) return;
  scenario = await startScenario('showroom');
  ({ display } = scenario);
  host = await startHost(display.display, { home: scenario.home });
  await waitFor(
    () => host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__ === "object"'),
    'the bridge marker',
  );
  probe = await connectDownloadProbe(host);
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await scenario?.close();
  }
});

/** Clicks the first button whose accessible name or text matches `pattern`. */
const press = (pattern) =>
  waitFor(
    () =>
      host.execute(
        `const pattern = new RegExp(arguments[0]);
         const button = [...document.querySelectorAll('button')].find(
           (b) => !b.disabled && pattern.test(b.getAttribute('aria-label') ?? b.textContent));
         if (!button) return false;
         button.click();
         return true;`,
        [pattern],
      ),
    `a button ${pattern}`,
  );

const visit = (hash) => host.execute(`location.hash = arguments[0]; return true;`, [hash]);
const state = (script) => host.execute(`return ${script};`);

async function signIn() {
  await waitFor(() => state('document.querySelector("input[type=tel]") !== null'), 'sign-in');
  await signInThroughPage(host, mobile, scenario.log);
  try {
    await waitFor(
      () => state('document.querySelector(".dealer-badge") !== null'),
      'the shell',
      60_000,
    );
  } catch (error) {
    const shown = await state(
      `[...document.querySelectorAll('input, button[type=submit]')]
         .map((field) => (field.value ?? '') + (field.disabled ? ' (disabled)' : '')).join(' | ')
       + ' | ' + document.body.innerText.replace(/\\s+/g, ' ').slice(0, 300)`,
    );
    throw new Error(`${error.message}; the page shows: ${shown}`, { cause: error });
  }
}

async function useTheme(theme) {
  await visit('#/profile');
  const label = theme === 'dark' ? '深色' : '浅色';
  // Chosen again until the root carries it: the page may still be rendering the first time.
  await waitFor(
    () =>
      host.execute(
        `const choice = [...document.querySelectorAll('.profile-appearance label')].find(
           (candidate) => candidate.textContent.trim() === arguments[0]);
         choice?.querySelector('input').click();
         return document.documentElement.dataset.theme === arguments[1];`,
        [label, theme],
      ),
    `the appearance ${label}`,
  );
}

const MARKER = '#13f7a9';

/** Shows (or removes) a small marker of a colour no page uses in the window's lower left corner. */
const mark = (shown) =>
  host.execute(
    `document.getElementById('paint-marker')?.remove();
     if (arguments[0]) {
       const marker = document.createElement('div');
       marker.id = 'paint-marker';
       marker.style.cssText =
         'position:fixed;left:0;bottom:0;width:8px;height:8px;z-index:2147483647;background:${MARKER}';
       document.body.append(marker);
     }
     return true;`,
    [shown],
  );

/**
 * Keeps a screenshot of the whole screen (in docs/screenshots as well) once the screen shows the
 * page as it is: the web view paints the screen some time after the page's state is there, so a
 * marker is painted and then removed before the shot.
 */
async function keep(name) {
  const window = await mainWindow();
  const spotColour = () => pixel(display.display, window.x + 3, window.y + window.height - 4);
  await mark(true);
  await waitFor(async () => (await spotColour()) === MARKER, `the marker painted for ${name}`);
  await mark(false);
  await waitFor(async () => (await spotColour()) !== MARKER, `the marker removed for ${name}`);
  const file = await screenshot(display.display, name);
  mkdirSync(screenshots, { recursive: true });
  copyFileSync(file, join(screenshots, `${name}.png`));
}

const mainWindow = async () =>
  (await listWindows(display.display)).find((window) => window.title.includes('VELMO'));
const windowFillsScreen = async () => {
  const window = await mainWindow();
  return window?.width === display.width && window?.height === display.height;
};
const presenting = () =>
  state(
    'document.querySelector(".showroom-stage")?.classList.contains("showroom-stage--presenting")',
  );
const stageReady = () =>
  waitFor(
    () =>
      state('document.querySelector(".showroom-stage__picture")?.dataset.imageState === "ready"'),
    'the stage picture',
  );

test('pages in light and dark, full screen in and out, one original saved', { skip }, async () => {
  await signIn();
  for (const theme of ['light', 'dark']) {
    await useTheme(theme);
    await visit('#/products');
    await waitFor(
      () =>
        state(
          `[...document.querySelectorAll('.product-grid img')].slice(0, 8)
             .filter((image) => image.dataset.imageState === 'ready').length === 8`,
        ),
      'the first product pictures',
    );
    await keep(`products-${theme}`);

    await visit('#/products/hestral-curtain-101');
    await waitFor(
      () =>
        state('document.querySelector(".product-stage__image")?.dataset.imageState === "ready"'),
      'the product picture',
    );
    await keep(`products-detail-${theme}`);

    await visit('#/showroom');
    await stageReady();
    await keep(`showroom-${theme}`);
    await press('^全屏$');
    await waitFor(async () => (await presenting()) && (await windowFillsScreen()), 'full screen');
    await stageReady();
    await keep(`showroom-fullscreen-${theme}`);
    await press('^退出全屏$');
    await waitFor(async () => !(await presenting()) && !(await windowFillsScreen()), 'windowed');
  }

  // Left by the window manager: the presentation follows the window.
  await press('^全屏$');
  await waitFor(async () => (await presenting()) && (await windowFillsScreen()), 'full screen');
  execFileSync('wmctrl', ['-r', 'VELMO', '-b', 'remove,fullscreen'], {
    env: { ...process.env, DISPLAY: display.display },
  });
  await waitFor(async () => !(await presenting()), 'the presentation to end with the window');
  assert.equal(
    await state('document.querySelector(".showroom-stage__full-screen").textContent'),
    '全屏',
  );

  // One original through the dialog, its bytes checked against the catalog's digest.
  const id = await state(
    `document.querySelector('.showroom-stage__picture').getAttribute('src').match(/display\\/(\\w+)\\.webp$/)[1]`,
  );
  const catalog = JSON.parse(
    readFileSync(join(buildDir, 'devstack/data/api/modules/case-gallery.json'), 'utf8'),
  );
  const item = catalog.items.find((candidate) => candidate.id === id);
  await press('^保存原图：');
  const dialog = await probe.nextDialog();
  assert.equal(dialog.title, '保存智慧展厅原图');
  assert.match(dialog.suggestedName, new RegExp(`-${item.sourceId}\\.jpg$`));
  const target = join(scenario.work, 'saved.jpg');
  await probe.answerDialog(target);
  await waitFor(
    () => state('document.querySelector(".showroom-notice--succeeded")?.textContent ?? false'),
    'the saved notice',
  );
  const digest = createHash('sha256').update(readFileSync(target)).digest('hex');
  assert.equal(digest, item.sha256);
  assert.match(
    await state('document.querySelector(".showroom-notice").textContent'),
    /图片已保存saved\.jpg/,
  );
});
