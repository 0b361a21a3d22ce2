import { readFileSync } from 'node:fs';

import { describe, expect, it } from 'vitest';

import {
  PDF_ENGINE_FILES,
  PDFJS_VERSION,
  pdfDocumentParameters,
  pdfRenderScale,
} from './pdfEngine';

const read = (path: string) => readFileSync(new URL(`../../../${path}`, import.meta.url), 'utf8');

describe('the PDF engine', () => {
  it('is the installed package, carried by the host under the same folder', () => {
    const installed = JSON.parse(read('node_modules/pdfjs-dist/package.json')) as {
      version: string;
    };
    expect(PDFJS_VERSION).toBe(installed.version);
    const table = read('cmake/VelmoInterface.cmake');
    for (const path of Object.values(PDF_ENGINE_FILES)) {
      expect(table).toContain(`=${path.replace(/\/$/, '')}`);
    }
  });

  it('reads every resource from the client itself and runs nothing of the file', () => {
    const parameters = pdfDocumentParameters(new Uint8Array([1]));
    for (const url of [
      parameters.cMapUrl,
      parameters.standardFontDataUrl,
      parameters.wasmUrl,
      parameters.iccUrl,
    ]) {
      expect(url).toMatch(/^\/vendor\/pdfjs-dist\/[0-9.]+\/[a-z_]+\/$/);
    }
    expect(parameters).toMatchObject({ cMapPacked: true, enableXfa: false, disableRange: true });
    expect(parameters.url).toBeUndefined();
  });

  it.each([
    ['an A4 page (595 pt) is drawn at twice its size', 595, 2],
    ['a wide page is held to 1,200 px', 1_684, 1_200 / 1_684],
    ['exactly 600 pt', 600, 2],
    ['a degenerate width', 0, 1],
    ['a width that is not a number', Number.NaN, 1],
  ])('%s', (_, width, scale) => {
    expect(pdfRenderScale(width)).toBeCloseTo(scale, 6);
  });
});
