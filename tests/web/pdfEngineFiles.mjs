// The PDF engine's files at the path the host's asset table gives them, for pages served by a test
// or a benchmark (the host carries them under /vendor/; the development origin has no such folder).
import { readFileSync } from 'node:fs';

import { PDF_ENGINE_PREFIX, vendorFile } from '../../tools/vendor/vendorFiles.mjs';
import { PAGE_ORIGIN } from './environment.mjs';

export const ENGINE_PREFIX = PDF_ENGINE_PREFIX;

export async function serveEngine(context) {
  await context.route(`${PAGE_ORIGIN}${ENGINE_PREFIX}**`, (route) => {
    const found = vendorFile(decodeURIComponent(new URL(route.request().url()).pathname));
    if (found === null) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({ status: 200, contentType: found.type, body: readFileSync(found.file) });
  });
}
