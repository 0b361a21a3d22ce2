import { ArrowLeft, ExternalLink, RotateCw, X } from 'lucide-react';
import { useMemo, useState, type ReactNode } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router';

import { DocumentPdfReader } from '../components/DocumentPdfReader';
import { DocumentArticle } from '../components/documents/DocumentArticle';
import { documentOpenPath } from '../components/documents/documentList';
import { BrandBrochure, GeneratedPages } from '../components/documents/GeneratedDocument';
import { PageBundleReader } from '../components/documents/PageBundleReader';
import { readingAccount, requestedPageIndex } from '../components/documents/readingPosition';
import { BRAND_BROCHURE_DOCUMENT_ID } from '../content/brandBrochure';
import { loadDocuments } from '../content/content';
import type { ManagedDocument, ManagedDocuments } from '../content/managedContent';
import { useAsyncData } from '../hooks/useAsyncData';
import { currentAppSession } from '../services/appAuth';
import { errorMessage } from '../services/remoteCatalog';
import '../styles/documentReader.css';

function BackToDocuments() {
  const navigate = useNavigate();
  return (
    <button type="button" className="reader-secondary" onClick={() => navigate('/documents')}>
      返回资料中心
    </button>
  );
}

function ReaderMessage({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="document-reader document-reader--message">
      <div className="reader-message" role="alert">
        <h2>{title}</h2>
        {children}
      </div>
    </div>
  );
}

interface OpenedDocumentProps {
  readonly document: ManagedDocument;
  readonly catalog: ManagedDocuments;
  readonly requestedPage: number | null;
}

function DocumentViewer({ document, catalog, requestedPage }: OpenedDocumentProps) {
  const navigate = useNavigate();
  const [account] = useState(() => {
    const user = currentAppSession()?.user;
    return user === undefined ? null : readingAccount(user);
  });
  const { source } = document;
  switch (source.type) {
    case 'pageBundle':
      return (
        <PageBundleReader
          key={`${document.id}:${requestedPage}`}
          document={document}
          remoteDocumentsBaseUrl={catalog.remoteDocumentsBaseUrl}
          requestedPage={requestedPage}
          account={account}
        />
      );
    case 'article':
      return (
        <DocumentArticle
          key={document.id}
          document={document}
          onOpenDocument={(id) => {
            const related = catalog.documents.find((entry) => entry.id === id);
            navigate(related ? documentOpenPath(related) : `/documents/${encodeURIComponent(id)}`);
          }}
        />
      );
    case 'generated':
      return document.id === BRAND_BROCHURE_DOCUMENT_ID ? (
        <BrandBrochure document={document} />
      ) : (
        <GeneratedPages document={document} />
      );
    case 'privateAsset':
      return source.assetId ? <DocumentPdfReader source={{ assetId: source.assetId }} /> : null;
    case 'publicAsset':
      return source.url ? <DocumentPdfReader source={{ url: source.url }} /> : null;
    case 'website':
      return null;
  }
}

function OpenedDocument({ document, catalog, requestedPage }: OpenedDocumentProps) {
  const navigate = useNavigate();
  if (document.source.type === 'website') {
    return (
      <ReaderMessage title={document.title}>
        <p>该内容将在应用内网站视图中打开。</p>
        <button
          type="button"
          className="reader-primary"
          onClick={() => navigate(documentOpenPath(document))}
        >
          <ExternalLink size={16} aria-hidden />
          打开网站
        </button>
      </ReaderMessage>
    );
  }
  return (
    <div className="document-reader">
      <header className="document-reader__header">
        <button type="button" className="reader-icon-button" onClick={() => navigate(-1)}>
          <ArrowLeft size={18} aria-hidden />
          返回
        </button>
        <div className="document-reader__heading">
          <span className="document-reader__type">{document.typeLabel}</span>
          <h2 className="document-reader__title">{document.title}</h2>
        </div>
        <button
          type="button"
          className="reader-icon-button"
          aria-label="关闭阅读器"
          title="关闭阅读器"
          onClick={() => navigate('/documents')}
        >
          <X size={18} aria-hidden />
        </button>
      </header>
      <div className="document-reader__viewer">
        <DocumentViewer document={document} catalog={catalog} requestedPage={requestedPage} />
      </div>
    </div>
  );
}

/** One document full-window, in the viewer of its source type. */
export function DocumentReaderPage() {
  const { documentId = '' } = useParams();
  const [search] = useSearchParams();
  const requestedPage = requestedPageIndex(search.get('page'));
  const state = useAsyncData(loadDocuments, 'documents', 'member');
  const catalog = state.data;
  const document = useMemo(
    () => catalog?.documents.find((entry) => entry.id === documentId) ?? null,
    [catalog, documentId],
  );

  if (catalog === null) {
    if (state.loading) {
      return <div className="document-reader reader-placeholder" aria-label="资料加载中" />;
    }
    return (
      <ReaderMessage title="资料暂时无法打开">
        <p>{errorMessage(state.error, '内容载入失败')}</p>
        <div className="reader-message__actions">
          <button type="button" className="reader-primary" onClick={state.retry}>
            <RotateCw size={16} aria-hidden />
            重新载入
          </button>
          <BackToDocuments />
        </div>
      </ReaderMessage>
    );
  }
  if (document === null) {
    return (
      <ReaderMessage title="没有找到这份资料">
        <p>资料可能已更新，请返回资料中心重新选择。</p>
        <BackToDocuments />
      </ReaderMessage>
    );
  }
  return <OpenedDocument document={document} catalog={catalog} requestedPage={requestedPage} />;
}
