// The PDF engine's files at the path the host's asset table gives them, for pages served by a test
// or a benchmark (the host carries them under /vendor/; the development origin has no such folder).
import { existsSync, readFileSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';

import { PAGE_ORIGIN, root } from './environment.mjs';

const PDFJS = join(root, 'node_modules/pdfjs-dist');
const VERSION = JSON.parse(readFileSync(join(PDFJS, 'package.json'), 'utf8')).version;
export const ENGINE_PREFIX = `/vendor/pdfjs-dist/${VERSION}/`;
// What cmake/VelmoInterface.cmake puts in the table of the package, and nothing else.
const CARRIED = [
  'build/pdf.min.mjs',
  'build/pdf.worker.min.mjs',
  'cmaps/',
  'standard_fonts/',
  'wasm/jbig2.wasm',
  'wasm/openjpeg.wasm',
  'wasm/openjpeg_nowasm_fallback.js',
  'wasm/qcms_bg.wasm',
  'iccs/',
];
const TYPES = { '.mjs': 'text/javascript', '.js': 'text/javascript', '.wasm': 'application/wasm' };

export async function serveEngine(context) {
  await context.route(`${PAGE_ORIGIN}${ENGINE_PREFIX}**`, (route) => {
    const relative = decodeURIComponent(new URL(route.request().url()).pathname).slice(
      ENGINE_PREFIX.length,
    );
    const file = resolve(PDFJS, relative);
    const carried = CARRIED.some((prefix) => relative.startsWith(prefix));
    if (!carried || !file.startsWith(`${PDFJS}/`) || !existsSync(file)) {
      return route.fulfill({ status: 404, body: 'not found' });
    }
    return route.fulfill({
      status: 200,
      contentType: TYPES[extname(file)] ?? 'application/octet-stream',
      body: readFileSync(file),
    });
  });
}
