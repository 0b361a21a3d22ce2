// The brand story and the web portal on the real host against the local service stack: the
// brand book from the brand module with its timeline and supplier logos; the brand website,
// which refuses framing, opening in an application window of its own that gets no host
// services; framed sites (the design service's inspiration tool included) showing in the page
// without being able to move the main window. Screenshots light and dark.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import {
  clickOn,
  delay,
  findElement,
  listWindows,
  screenshot,
  screenshotsInBothThemes,
  setTheme,
  signInToShell,
  stackControl,
  startHost,
  startScenario,
  waitFor,
} from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';
const MOBILE = '13800000001';
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

let scenario;
let display;
let host;
let home;
let log;
let mainHandle;

const text = (css) =>
  host.execute('return document.querySelector(arguments[0])?.textContent ?? ""', [css]);
const portalRoute = (url, title) =>
  `#/browser?url=${encodeURIComponent(url)}&title=${encodeURIComponent(title)}`;

async function openRoute(hash) {
  await host.execute('location.hash = arguments[0]; return true', [hash]);
}

/** Waits for the portal's frame to finish loading without a notice. */
async function frameLoaded() {
  await waitFor(
    () =>
      host.execute(
        `return document.querySelector('.web-portal__frame') !== null &&
           document.querySelector('.web-portal__loading') === null`,
      ),
    'the framed site loaded',
    30_000,
  );
  assert.equal(await text('.web-portal__notice-message'), '');
}

/** Runs `script` inside the portal's frame and returns its result. */
async function inFrame(script) {
  const element = await findElement(host, '.web-portal__frame');
  await host.command('POST', '/frame', { id: { [ELEMENT_KEY]: element } });
  try {
    return await host.execute(script);
  } finally {
    await host.command('POST', '/frame/parent', {});
  }
}

/**
 * Screenshots of a portal route in both appearances: the portal page has no appearance toggle of
 * its own, so the appearance is switched on the company page first.
 */
async function portalScreenshots(route, name, ready) {
  for (const theme of ['dark', 'light']) {
    await openRoute('#/company');
    await waitFor(
      () => host.execute('return document.querySelector(".brand-profile") !== null'),
      'the company page',
    );
    await setTheme(host, theme);
    await openRoute(route);
    await ready();
    await delay(3_000);
    await screenshot(display.display, `${name}-${theme}`);
  }
}

before(async () => {
  if (skip) return;
  scenario = await startScenario('web-portal');
  ({ display, log, home } = scenario);
  await stackControl('reset');
  host = await startHost(display.display, { home });
  mainHandle = await host.command('GET', '/window');
  await signInToShell(host, MOBILE, log);
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await scenario?.close();
  }
});

test(
  'the brand story shows the module with its timeline and supplier logos',
  { skip },
  async () => {
    await openRoute('#/company');
    await waitFor(
      () => host.execute('return document.querySelectorAll(".brand-chapter").length === 4'),
      'the four chapters of the brand module',
      30_000,
    );
    assert.equal(await text('.brand-cover__title'), '让空间、材质与工艺成为可被感知的品质');
    assert.equal(
      await host.execute(
        'return document.querySelectorAll("[data-chapter=company-lineage] .brand-timeline__item").length',
      ),
      4,
    );
    // Every supplier logo of the dated folder loads from the content CDN.
    await host.execute(
      'document.querySelector("[data-chapter=company-materials]").scrollIntoView(); return true',
    );
    const logos = await waitFor(async () => {
      const found = await host.execute(
        `return [...document.querySelectorAll('.brand-partner')].map((partner) => {
         const logo = partner.querySelector('img');
         return { id: partner.dataset.partner, loaded: logo !== null && logo.complete && logo.naturalWidth > 0 };
       });`,
      );
      return found.length === 5 && found.every((logo) => logo.loaded) ? found : null;
    }, 'the five supplier logos');
    assert.deepEqual(
      logos.map((logo) => logo.id),
      ['alvero', 'nordhaven', 'kastell', 'maresca', 'hestral'],
    );
    await screenshotsInBothThemes(host, display.display, 'company-materials');
    await host.execute('document.querySelector(".app-shell__main").scrollTop = 0; return true');
    await screenshotsInBothThemes(host, display.display, 'company');
  },
);

test('the brand website opens in its own window with no host services', { skip }, async () => {
  await openRoute('#/company');
  await waitFor(
    () => host.execute('return document.querySelector(".brand-profile") !== null'),
    'the profile',
  );
  await clickOn(host, '.brand-profile__website');
  const window = await waitFor(
    async () => {
      const windows = await listWindows(display.display);
      return windows.find((w) => w.title === '维尔墨品牌官网');
    },
    'the brand website window',
    30_000,
  );
  assert.equal(window.width, display.width);
  // Created: the page went back to where it came from.
  await waitFor(
    async () => (await host.execute('return location.hash')) === '#/company',
    'back on the company page',
  );

  const handles = await host.windowHandles();
  const portal = handles.find((handle) => handle !== mainHandle);
  await host.switchToWindow(portal);
  try {
    await waitFor(
      async () =>
        (await host.execute('return location.href')) === 'https://www.velmo.test/about/company/',
      'the brand website page',
    );
    assert.equal(await host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__'), 'undefined');
    const direct = await host.executeAsync(
      `const done = arguments[arguments.length - 1];
       fetch('ipc://localhost/plugin:app%7Cversion', { method: 'POST', body: '{}' })
         .then((response) => response.text())
         .then((body) => done(body), (error) => done('failed: ' + error));`,
    );
    assert.notEqual(direct, '"2.11.2"');
    assert.match(direct, /not allowed by ACL|failed/);
  } finally {
    await host.command('DELETE', '/window').catch(() => undefined);
    await host.switchToWindow(mainHandle);
  }
});

test('framed sites show in the portal and cannot move the main window', { skip }, async () => {
  await openRoute(portalRoute('https://dreamer.oru-design.test/dreamer/', '忽略'));
  await frameLoaded();
  assert.equal(await text('.web-portal__title'), '梦享家');
  assert.equal(
    await inFrame('return document.querySelector("h1")?.textContent'),
    '梦享家 · 灵感方案生成',
  );

  await openRoute(portalRoute('https://www.movende.test/', ''));
  await frameLoaded();
  // The frame's sandbox stops the attempt before any request (a refusal may also throw).
  await inFrame(
    `try { top.location.href = 'https://www.movende.test/escape'; } catch {}
     return true;`,
  );
  await delay(2_000);
  assert.match(await host.url(), /^velmo:\/\/localhost\/(index\.html)?#\/browser\?/);
  assert.equal(await text('.web-portal__title'), '莫汶德官网');
  assert.equal(readFileSync(log, 'utf8').includes('GET /escape'), false);
  await portalScreenshots(portalRoute('https://www.movende.test/', ''), 'web-portal', frameLoaded);
});

test('an address outside the portal gets the notice and no frame', { skip }, async () => {
  const route = portalRoute('https://www.velmo-group.test/', '集团官网');
  const invalidNotice = () =>
    waitFor(
      async () =>
        (await text('.web-portal__notice-message')) === '网页地址无效，无法在应用内打开。',
      'the invalid-address notice',
    );
  await openRoute(route);
  await invalidNotice();
  assert.equal(await host.execute('return document.querySelector("iframe") === null'), true);
  await portalScreenshots(route, 'web-portal-invalid', invalidNotice);
});
