import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import {
  loadPdfEngine,
  pdfDocumentParameters,
  pdfRenderScale,
  type PdfDocument,
  type PdfLoadingTask,
} from './documents/pdfEngine';
import { fetchPrivateContentAsset } from '../services/privateContentAssets';
import { DEFAULT_PDF_BYTE_LIMIT, fetchPublicContentPDF } from '../services/publicContentAssets';
import '../styles/documentReader.css';

export const PDF_LOAD_FAILED = '资料暂时无法读取，请返回资料中心重试。';
export const PDF_PAGE_FAILED = '这一页暂时无法显示。';

export type PdfSource = { readonly assetId: string } | { readonly url: string };

async function readPdfBytes(source: PdfSource): Promise<Uint8Array> {
  if ('assetId' in source) {
    const asset = await fetchPrivateContentAsset(
      source.assetId,
      'application/pdf',
      DEFAULT_PDF_BYTE_LIMIT,
    );
    return asset.bytes;
  }
  const file = await fetchPublicContentPDF(source.url, DEFAULT_PDF_BYTE_LIMIT);
  return new Uint8Array(await file.arrayBuffer());
}

type DocumentState =
  | { readonly state: 'loading' }
  | { readonly state: 'ready'; readonly document: PdfDocument }
  | { readonly state: 'failed' };

const sourceKey = (source: PdfSource) =>
  'assetId' in source ? `asset:${source.assetId}` : `url:${source.url}`;

function usePdfDocument(source: PdfSource): DocumentState {
  const key = sourceKey(source);
  const [loaded, setLoaded] = useState<{ key: string; state: DocumentState } | null>(null);
  useEffect(() => {
    let current = true;
    let task: PdfLoadingTask | null = null;
    (async () => {
      const bytes = await readPdfBytes(source);
      const engine = await loadPdfEngine();
      if (!current) return;
      task = engine.getDocument(pdfDocumentParameters(bytes));
      const document = await task.promise;
      if (current) setLoaded({ key, state: { state: 'ready', document } });
    })().catch(() => {
      if (current) setLoaded({ key, state: { state: 'failed' } });
    });
    // Changing the document discards the previous one, its worker included.
    return () => {
      current = false;
      task?.destroy().catch(() => undefined);
    };
    // `key` names the source; a new object for the same file keeps the document.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return loaded?.key === key ? loaded.state : { state: 'loading' };
}

type PageState = 'drawing' | 'drawn' | 'failed';

/**
 * Draws one page into a canvas of its own and swaps it in when done, so the previous page stays
 * until the next one is ready; turning on cancels a drawing in progress.
 */
function usePageCanvas(document: PdfDocument, pageNumber: number, label: string) {
  const holder = useRef<HTMLDivElement>(null);
  const [settled, setSettled] = useState<{ page: number; state: PageState } | null>(null);
  useEffect(() => {
    let current = true;
    let cancel: (() => void) | null = null;
    document
      .getPage(pageNumber)
      .then((page) => {
        if (!current) return undefined;
        const scale = pdfRenderScale(page.getViewport({ scale: 1 }).width);
        const viewport = page.getViewport({ scale });
        const canvas = window.document.createElement('canvas');
        canvas.width = Math.max(1, Math.floor(viewport.width));
        canvas.height = Math.max(1, Math.floor(viewport.height));
        canvas.className = 'pdf-reader__canvas';
        canvas.setAttribute('role', 'img');
        canvas.setAttribute('aria-label', label);
        const task = page.render({ canvas, viewport });
        cancel = () => task.cancel();
        return task.promise.then(() => canvas);
      })
      .then(
        (canvas) => {
          const target = holder.current;
          if (!current || canvas === undefined || target === null) return;
          for (const old of target.querySelectorAll('canvas')) {
            old.width = 0;
            old.height = 0;
          }
          target.replaceChildren(canvas);
          setSettled({ page: pageNumber, state: 'drawn' });
        },
        () => {
          if (current) setSettled({ page: pageNumber, state: 'failed' });
        },
      );
    return () => {
      current = false;
      cancel?.();
    };
  }, [document, pageNumber, label]);
  return { holder, state: settled?.page === pageNumber ? settled.state : 'drawing' };
}

function PdfPages({ document }: { readonly document: PdfDocument }) {
  const total = document.numPages;
  const [page, setPage] = useState(1);
  const { holder, state } = usePageCanvas(document, page, `资料第${page}页`);
  return (
    <div className="pdf-reader__body">
      <nav className="pdf-reader__navigation" aria-label="PDF分页">
        <button type="button" disabled={page <= 1} onClick={() => setPage(page - 1)}>
          <ChevronLeft size={16} aria-hidden />
          上一页
        </button>
        <span className="pdf-reader__position">
          第 {page} / {total} 页
        </span>
        <button type="button" disabled={page >= total} onClick={() => setPage(page + 1)}>
          下一页
          <ChevronRight size={16} aria-hidden />
        </button>
      </nav>
      <div className="pdf-reader__sheet" aria-busy={state === 'drawing'}>
        {state === 'failed' && (
          <p className="pdf-reader__page-failed" role="alert">
            {PDF_PAGE_FAILED}
          </p>
        )}
        <div className="pdf-reader__canvas-holder" ref={holder} hidden={state === 'failed'} />
      </div>
    </div>
  );
}

/** A PDF document, public by address or protected by asset id, drawn page by page. */
export function DocumentPdfReader({ source }: { readonly source: PdfSource }) {
  const loaded = usePdfDocument(source);
  return (
    <section className="pdf-reader">
      {loaded.state === 'loading' && (
        <p className="pdf-reader__notice" role="status">
          正在读取资料…
        </p>
      )}
      {loaded.state === 'failed' && (
        <p className="pdf-reader__notice" role="alert">
          {PDF_LOAD_FAILED}
        </p>
      )}
      {loaded.state === 'ready' && <PdfPages key={sourceKey(source)} document={loaded.document} />}
    </section>
  );
}
