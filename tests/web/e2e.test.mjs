// The web end-to-end layer: every scenario runs against one local service stack and one
// Chromium, started here for the whole layer.
//
//   node --test tests/web/e2e.test.mjs      (VELMO_BUILD_DIR, default build)
import { after, before, describe } from 'node:test';

import { contentScenarios } from './content.scenarios.mjs';
import { documentScenarios } from './documents.scenarios.mjs';
import { startWebEnvironment } from './environment.mjs';
import { productScenarios } from './products.scenarios.mjs';
import { shellScenarios } from './shell.scenarios.mjs';
import { updateScenarios } from './update.scenarios.mjs';

let started;
/** Scenarios are registered before the environment starts, so they reach it through this. */
const environment = {
  browser: () => started.browser,
  stackLog: () => started.stackLog(),
  control: (path, body) => started.control(path, body),
  smsCode: (mobile, sentBefore) => started.smsCode(mobile, sentBefore),
  codesSent: (mobile) => started.codesSent(mobile),
};

before(async () => {
  started = await startWebEnvironment();
  // Scenarios sign the same demo accounts in again within a minute.
  await started.control('auth/settings', { smsRetryAfterSeconds: 1 });
});

after(async () => {
  await started?.stop();
});

describe('content', () => contentScenarios(environment));
describe('shell', () => shellScenarios(environment));
describe('updates', () => updateScenarios(environment));
describe('products and showroom', () => productScenarios(environment));
describe('documents', () => documentScenarios(environment));
