import { useMemo } from 'react';

import { trustedKnowledgeImageUrl } from '../../services/trustedUrls';
import { MarkdownContent } from '../markdown/MarkdownContent';
import { articleMarkdown } from './articleMarkdown';

/**
 * An article's text, rendered by the assistant's rules: links open outside, pictures only from
 * the addresses the assistant trusts, and HTML in the text shows as the text it is.
 */
export function ArticleText({ text }: { readonly text: string }) {
  const markdown = useMemo(() => articleMarkdown(text), [text]);
  return (
    <MarkdownContent
      className="document-article__text"
      markdown={markdown}
      imageUrl={trustedKnowledgeImageUrl}
      imageAlt="图文资料配图"
      embeddedHtml="text"
    />
  );
}
