// What the page benchmarks share: a harness of the interface's own code bundled into one classic
// script and its style sheet, installed into a page without an inline element (the host page's
// policy), and evaluated in Chromium or in the host's web view.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';
import { build } from 'vite';

import { startDisplay, startHost, waitFor } from '../tests/native/harness.mjs';

const root = resolve(import.meta.dirname, '..');

/** The harness `entry` (from the repository's root) and the code it imports, minified. */
export async function bundleHarness({ entry, name, alias = [], define = {} }) {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root,
    plugins: [react()],
    define: {
      __VELMO_PROFILE__: readFileSync(resolve(root, 'config/local.json'), 'utf8'),
      'process.env.NODE_ENV': '"production"',
      ...define,
    },
    resolve: { alias },
    build: {
      write: false,
      minify: true,
      target: 'safari16',
      cssCodeSplit: false,
      lib: { entry: resolve(root, entry), formats: ['iife'], name, fileName: 'harness' },
    },
  });
  const output = (Array.isArray(result) ? result[0] : result).output;
  const script = output.find((chunk) => chunk.type === 'chunk').code;
  const css = output
    .filter((asset) => asset.type === 'asset' && asset.fileName.endsWith('.css'))
    .map((asset) => String(asset.source))
    .join('\n');
  return { script, css };
}

/** Debian's Chromium, headless without a GPU, playing media without a user's gesture. */
export const launchChromium = () =>
  chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });

/** An expression that runs the bundle and adopts its style sheet. */
export const installExpression = ({ script, css }) => `(() => {
  ${script}
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(${JSON.stringify(css)});
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  return true;
})()`;

/**
 * Runs `measure(evaluate)` in the main window of the automation host under an X server of its
 * own; `evaluate` awaits an expression in the page, waiting at most `scriptMs`.
 */
export async function inHostWebView(viewport, measure, scriptMs = 600_000) {
  const display = await startDisplay(viewport);
  const host = await startHost(display.display);
  try {
    await waitFor(() => host.execute('return document.readyState === "complete"'), 'the page');
    await host.command('POST', '/timeouts', { script: scriptMs });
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
    const version = execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1'], {
      encoding: 'utf8',
    }).trim();
    return { engine: `host web view (WebKitGTK ${version})`, ...(await measure(evaluate)) };
  } finally {
    await host.stop();
    await display.stop();
  }
}
