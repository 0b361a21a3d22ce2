// readResponseText against response.text() in the host's web view: the real host (the automation
// build) under Xvfb, the timing code run in the main window's page through WebDriver.
//
// The page's content security policy keeps its fetch off any loopback server of ours, so the page
// builds the same 32 MiB text itself and encodes it with TextEncoder; each timed read gets a fresh
// Response over those bytes (streamed in 64 KiB pieces, or the whole array at once).
//
//   VELMO_BUILD_DIR=build node bench/response-text/webview.mjs [rounds] [--phases]
import { execFileSync } from 'node:child_process';
import { cpus } from 'node:os';

import { startDisplay, startHost, waitFor } from '../../tests/native/harness.mjs';
import { bundleHttp, measurePhases, measureSource, report, setupExpression } from './common.mjs';

const args = process.argv.slice(2);
const rounds = Number(args.find((arg) => /^\d+$/.test(arg)) ?? 9);
const withPhases = args.includes('--phases');

function webkitVersion() {
  try {
    return execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1'], {
      encoding: 'utf8',
    }).trim();
  } catch {
    return 'unknown';
  }
}

const bundle = await bundleHttp();
const display = await startDisplay();
const host = await startHost(display.display);
try {
  await waitFor(
    () => host.execute('return document.readyState === "complete"'),
    'the main window page',
  );
  // The script WebDriver executes is not subject to the page's policy (no nonce needed).
  const evaluate = async (expression) => {
    const outcome = await host.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve()
         .then(() => ${expression})
         .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    );
    if (outcome.error) throw new Error(outcome.error);
    return outcome.value;
  };
  await evaluate(setupExpression(bundle));
  const results = [];
  for (const source of ['stream', 'buffer']) {
    results.push(await measureSource(evaluate, source, rounds));
  }
  report(`host web view (WebKitGTK ${webkitVersion()}), ${rounds} rounds`, results);
  if (withPhases) {
    console.log('phases (ms, medians):');
    for (const source of ['stream', 'buffer'])
      console.log(`  ${JSON.stringify(await measurePhases(evaluate, source, rounds))}`);
  }
  console.log(`machine: ${cpus().length} cores, ${cpus()[0]?.model ?? 'unknown CPU'}`);
} finally {
  await host.stop();
  await display.stop();
}
