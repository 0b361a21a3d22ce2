import { ArrowRight } from 'lucide-react';
import { useEffect, useState } from 'react';

import type { ManagedDocument } from '../../content/managedContent';
import { errorMessage } from '../../services/remoteCatalog';
import { ArticleText } from './ArticleText';
import { ARTICLE_READ_FAILED, loadArticleText } from './articleSource';

type ArticleState =
  | { readonly state: 'loading' }
  | { readonly state: 'ready'; readonly text: string }
  | { readonly state: 'failed'; readonly error: unknown };

/** An article: its text as markdown, with a way to the related document when it names one. */
export function DocumentArticle({
  document,
  onOpenDocument,
}: {
  readonly document: ManagedDocument;
  readonly onOpenDocument: (documentId: string) => void;
}) {
  const { source } = document;
  const [article, setArticle] = useState<ArticleState>({ state: 'loading' });
  useEffect(() => {
    let current = true;
    loadArticleText(source).then(
      (text) => current && setArticle({ state: 'ready', text }),
      (error: unknown) => current && setArticle({ state: 'failed', error }),
    );
    return () => {
      current = false;
    };
  }, [source]);

  const related = source.relatedDocumentId;
  return (
    <article className="document-article" aria-label={document.title}>
      {typeof related === 'string' && related !== '' && (
        <button
          type="button"
          className="document-article__related"
          onClick={() => onOpenDocument(related)}
        >
          {source.relatedActionTitle || '查看相关图解'}
          <ArrowRight size={16} aria-hidden />
        </button>
      )}
      {article.state === 'loading' && (
        <div className="reader-placeholder" aria-label="图文资料加载中" aria-busy="true" />
      )}
      {article.state === 'failed' && (
        <div className="reader-error" role="alert">
          <h3>图文资料暂时无法读取</h3>
          <p>{errorMessage(article.error, ARTICLE_READ_FAILED)}</p>
        </div>
      )}
      {article.state === 'ready' && <ArticleText text={article.text} />}
    </article>
  );
}
