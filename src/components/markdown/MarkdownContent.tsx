import { memo, useMemo, useState, type MouseEvent } from 'react';
import Markdown, { type Components, type ExtraProps, type Options } from 'react-markdown';
import rehypeRaw from 'rehype-raw';
import rehypeSanitize from 'rehype-sanitize';
import remarkGfm from 'remark-gfm';

import { openExternal } from '../../services/runtime';
import { createMarkdownBlockSplitter } from './markdownBlocks';
import {
  MARKDOWN_SANITIZE_SCHEMA,
  rehypeHtmlAsText,
  rehypeImageRule,
  type ImageUrlRule,
} from './markdownSanitizing';

export interface MarkdownContentProps {
  readonly markdown: string;
  /** Which pictures may show, and from where; a refused picture is left out. */
  readonly imageUrl: ImageUrlRule;
  /** Alt text of a picture that has none. */
  readonly imageAlt: string;
  /**
   * What becomes of HTML inside the markdown: reduced to GitHub's safe subset and rendered, or
   * shown as the text it is.
   */
  readonly embeddedHtml?: 'sanitised' | 'text';
  /** A caret follows the text while it still grows. */
  readonly streaming?: boolean;
  readonly className?: string;
}

const REMARK_PLUGINS: Options['remarkPlugins'] = [remarkGfm];

function openOutside(event: MouseEvent<HTMLAnchorElement>) {
  const href = event.currentTarget.href;
  if (!/^https?:/i.test(href)) return;
  event.preventDefault();
  // A refused or unopenable address simply does not open; the text stays readable.
  openExternal(href).catch(() => undefined);
}

/** The element's own attributes, without the syntax-tree node the renderer passes along. */
function domProps<Props extends ExtraProps>(props: Props): Omit<Props, 'node'> {
  const own = { ...props };
  delete own.node;
  return own;
}

function components(imageAlt: string): Components {
  return {
    a: (props) => (
      <a {...domProps(props)} target="_blank" rel="noopener noreferrer" onClick={openOutside} />
    ),
    img: (props) => (
      <span className="markdown-figure">
        <img
          {...domProps(props)}
          alt={props.alt || imageAlt}
          loading="lazy"
          referrerPolicy="no-referrer"
        />
        {props.alt ? <span className="markdown-figure__caption">{props.alt}</span> : null}
      </span>
    ),
    table: (props) => (
      <div className="markdown-table">
        <table {...domProps(props)} />
      </div>
    ),
  };
}

/** One block; blocks that no longer change are not parsed again while the text grows. */
const MarkdownBlock = memo(function MarkdownBlock({
  markdown,
  rehypePlugins,
  components: mapped,
}: {
  markdown: string;
  rehypePlugins: Options['rehypePlugins'];
  components: Components;
}) {
  return (
    <Markdown remarkPlugins={REMARK_PLUGINS} rehypePlugins={rehypePlugins} components={mapped}>
      {markdown}
    </Markdown>
  );
});

/**
 * Markdown with GitHub's extensions. Embedded HTML is parsed and then sanitised to GitHub's safe
 * subset before anything reaches the page, or left as text where the caller asks; pictures must pass `imageUrl`; links open outside
 * the interface and send no referrer. While the text still grows it is rendered block by block,
 * so an update parses only the last block; the final text is rendered as one document.
 */
export const MarkdownContent = memo(function MarkdownContent({
  markdown,
  imageUrl,
  imageAlt,
  embeddedHtml = 'sanitised',
  streaming = false,
  className,
}: MarkdownContentProps) {
  const rehypePlugins = useMemo<Options['rehypePlugins']>(
    () => [
      embeddedHtml === 'sanitised' ? rehypeRaw : rehypeHtmlAsText,
      [rehypeSanitize, MARKDOWN_SANITIZE_SCHEMA],
      rehypeImageRule(imageUrl),
    ],
    [imageUrl, embeddedHtml],
  );
  const mapped = useMemo(() => components(imageAlt), [imageAlt]);
  const classes = ['markdown', streaming ? 'markdown--streaming' : '', className ?? '']
    .filter(Boolean)
    .join(' ');
  const [splitter] = useState(createMarkdownBlockSplitter);
  const blocks = useMemo(
    () => (streaming ? splitter.split(markdown) : [markdown]),
    [markdown, streaming, splitter],
  );
  return (
    <div className={classes}>
      {blocks.map((block, index) => (
        <MarkdownBlock
          // Blocks only ever grow at the end: an index names the same block on every update.
          key={index}
          markdown={block}
          rehypePlugins={rehypePlugins}
          components={mapped}
        />
      ))}
    </div>
  );
});
