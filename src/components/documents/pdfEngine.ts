/**
 * The PDF rendering engine (pdf.js), loaded on first use from the client's own assets: its module,
 * its worker, the packed character maps, the standard fonts, the WebAssembly image decoders and the
 * colour profiles all lie under one vendor folder of the asset table, so nothing is ever fetched
 * from the network. Documents are drawn into a canvas only: no text, annotation or form layer,
 * no scripting sandbox and no XFA, so links and scripts inside a file stay inert.
 */
import type * as PdfJs from 'pdfjs-dist';
import type { DocumentInitParameters } from 'pdfjs-dist/types/src/display/api';

export type PdfEngine = typeof PdfJs;
export type PdfDocument = PdfJs.PDFDocumentProxy;
export type PdfLoadingTask = PdfJs.PDFDocumentLoadingTask;

/** Kept equal to the installed package by a unit test; the host's asset table names it too. */
export const PDFJS_VERSION = '6.1.200';
export const PDFJS_BASE = `/vendor/pdfjs-dist/${PDFJS_VERSION}/`;

export const PDF_ENGINE_FILES = {
  module: `${PDFJS_BASE}build/pdf.min.mjs`,
  worker: `${PDFJS_BASE}build/pdf.worker.min.mjs`,
  cMaps: `${PDFJS_BASE}cmaps/`,
  standardFonts: `${PDFJS_BASE}standard_fonts/`,
  wasm: `${PDFJS_BASE}wasm/`,
  colourProfiles: `${PDFJS_BASE}iccs/`,
} as const;

/** Every option that decides where the engine reads from and what it may run. */
export function pdfDocumentParameters(data: Uint8Array): DocumentInitParameters {
  return {
    data,
    cMapUrl: PDF_ENGINE_FILES.cMaps,
    cMapPacked: true,
    standardFontDataUrl: PDF_ENGINE_FILES.standardFonts,
    wasmUrl: PDF_ENGINE_FILES.wasm,
    iccUrl: PDF_ENGINE_FILES.colourProfiles,
    useWorkerFetch: true,
    enableXfa: false,
    // The file is already in memory: no range or streaming requests to anywhere.
    disableRange: true,
    disableStream: true,
    disableAutoFetch: true,
    stopAtErrors: false,
  };
}

let engine: Promise<PdfEngine> | null = null;

/** The engine with its worker set up; a failed load is tried again on the next call. */
export function loadPdfEngine(): Promise<PdfEngine> {
  engine ??= (import(/* @vite-ignore */ PDF_ENGINE_FILES.module) as Promise<PdfEngine>).then(
    (loaded) => {
      loaded.GlobalWorkerOptions.workerSrc = PDF_ENGINE_FILES.worker;
      return loaded;
    },
    (error: unknown) => {
      engine = null;
      throw error;
    },
  );
  return engine;
}

/** The scale a page is drawn at: 1,200 px wide at most, and never past twice its own width. */
export function pdfRenderScale(widthAtScaleOne: number): number {
  if (!(widthAtScaleOne > 0) || !Number.isFinite(widthAtScaleOne)) return 1;
  return Math.min(2, 1200 / widthAtScaleOne);
}
