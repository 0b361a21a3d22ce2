// The runtime files the host's asset table carries under /vendor/ (cmake/VelmoInterface.cmake
// lists the same ones), found in node_modules for pages served outside the host: the development
// server, the web tests and the benchmarks.
import { existsSync, readFileSync } from 'node:fs';
import { extname, join, relative, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '../..');

const pdfjs = join(root, 'node_modules/pdfjs-dist');
const pdfjsVersion = JSON.parse(readFileSync(join(pdfjs, 'package.json'), 'utf8')).version;

export const PDF_ENGINE_PREFIX = `/vendor/pdfjs-dist/${pdfjsVersion}/`;

const VENDOR_FOLDERS = [
  {
    prefix: PDF_ENGINE_PREFIX,
    folder: pdfjs,
    carried: [
      'build/pdf.min.mjs',
      'build/pdf.worker.min.mjs',
      'cmaps/',
      'standard_fonts/',
      'wasm/jbig2.wasm',
      'wasm/openjpeg.wasm',
      'wasm/openjpeg_nowasm_fallback.js',
      'wasm/qcms_bg.wasm',
      'iccs/',
    ],
  },
  {
    prefix: '/vendor/ezuikit-js/',
    folder: join(root, 'node_modules/ezuikit-js'),
    carried: ['ezuikit.js', 'ezuikit_static/'],
  },
];

const TYPES = {
  '.mjs': 'text/javascript',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
};

/** The file behind a /vendor/ path (already percent-decoded) that the table carries, or null. */
export function vendorFile(path) {
  for (const { prefix, folder, carried } of VENDOR_FOLDERS) {
    if (!path.startsWith(prefix)) continue;
    const file = resolve(folder, path.slice(prefix.length));
    const inFolder = relative(folder, file);
    if (!carried.some((entry) => inFolder.startsWith(entry)) || !existsSync(file)) return null;
    return { file, type: TYPES[extname(file)] ?? 'application/octet-stream' };
  }
  return null;
}
