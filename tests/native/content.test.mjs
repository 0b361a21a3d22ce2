// Content modules on the real host against the local service stack: after sign-in a page asks for
// the manifest and its module; the next start of the client checks the manifest again and keeps
// the stored module while its revision is unchanged; a module withdrawn at the stack leaves the
// page with the withdrawal's message.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { signInThroughPage, stackControl, startHost, startScenario, waitFor } from './harness.mjs';

const privateStore = process.env.VELMO_PRIVATE_SECRET_SERVICE;
const skip = privateStore ? false : 'needs scripts/with-secret-service.sh (never the real keyring)';

let scenario;
let display;
let host;
let log;
let home;

before(async () => {
  if (skip) return;
  scenario = await startScenario('content');
  ({ display, log, home } = scenario);
});

after(async () => {
  try {
    await host?.stop();
  } finally {
    await scenario?.close();
  }
});

/** How many GET requests for `path` (exactly, before any query) the stack answered with `status`. */
const requests = (path, status) =>
  readFileSync(log, 'utf8')
    .split('\n')
    .filter((line) => new RegExp(` GET ${path}(\\?\\S*)? ${status} `).test(line)).length;

const state = (script) => host.execute(`return ${script};`);
const visit = (hash) => host.execute(`location.hash = arguments[0]; return true;`, [hash]);

const productCards = () => state('document.querySelectorAll(".product-grid .product-card").length');

async function openProducts() {
  await visit('#/products');
  await waitFor(async () => (await productCards()) > 0, 'the product grid');
}

const MANIFEST = '/app/v1/velmo/content/manifest';
const PRODUCTS = '/app/v1/velmo/content/modules/products';

test(
  'sign-in loads the manifest and a module; the next start keeps the stored module',
  { skip },
  async () => {
    host = await startHost(display.display, { home });
    await waitFor(() => state('document.querySelector("input[type=tel]") !== null'), 'sign-in');
    await signInThroughPage(host, '13800000001', log);
    await waitFor(() => state('document.querySelector(".dealer-badge") !== null'), 'the shell');
    await openProducts();
    await waitFor(() => requests(PRODUCTS, 200) === 1, 'the products module delivered');
    assert.ok(requests(MANIFEST, 200) >= 1, 'the manifest was asked for');
    await host.stop();

    // The same home: the stored session signs in by itself; the manifest names the stored revision.
    const manifests = requests(MANIFEST, 200);
    host = await startHost(display.display, { home });
    await waitFor(() => state('document.querySelector(".dealer-badge") !== null'), 'the shell');
    await openProducts();
    await waitFor(() => requests(MANIFEST, 200) > manifests, 'the manifest checked again');
    assert.equal(requests(PRODUCTS, 200), 1, 'the module was not downloaded again');
  },
);

test('a module withdrawn at the stack leaves the page', { skip }, async () => {
  const before = await productCards();
  assert.ok(before > 0);
  await stackControl('content/withdraw', { module: 'products', scope: 'public' });
  // A page shows its stored module at once and checks the manifest in the background, at most
  // every 30 seconds per module: the dealer comes back to the page until the check has run.
  await waitFor(
    async () => {
      await visit('#/profile');
      await waitFor(() => state('location.hash === "#/profile"'), 'the profile page');
      await visit('#/products');
      await new Promise((resolve) => setTimeout(resolve, 3000));
      return state('document.body.innerText.includes("该栏目当前未开放")');
    },
    'the withdrawal on the page',
    120_000,
    0,
  );
  assert.equal(await productCards(), 0, 'no product of the withdrawn module is shown');
});
