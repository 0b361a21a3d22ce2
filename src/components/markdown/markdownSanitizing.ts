/**
 * The pure half of markdown rendering: the sanitiser's schema and the image rule applied to the
 * sanitised tree. Embedded HTML is parsed first, then reduced to the subset GitHub allows in
 * rendered markdown, then every picture must pass the caller's address rule.
 */
import type { Element, Root, RootContent } from 'hast';
import { defaultSchema } from 'rehype-sanitize';

type Schema = typeof defaultSchema;

/**
 * GitHub's schema, with pictures that may also carry a title, a size and a loading hint. A
 * `<source>` is dropped: its `srcset` would load pictures the image rule never sees.
 */
export const MARKDOWN_SANITIZE_SCHEMA: Schema = {
  ...defaultSchema,
  tagNames: (defaultSchema.tagNames ?? []).filter((name) => name !== 'source'),
  attributes: {
    ...defaultSchema.attributes,
    img: [...(defaultSchema.attributes?.img ?? []), 'alt', 'title', 'width', 'height', 'loading'],
  },
  protocols: { ...defaultSchema.protocols, src: ['http', 'https'] },
};

type Parent = Root | Element;

function rawToText(parent: Parent): void {
  parent.children = parent.children.map((node) => {
    if (node.type === 'raw') return { type: 'text', value: node.value };
    if (node.type === 'element') rawToText(node);
    return node;
  }) as typeof parent.children;
}

/** A rehype step that turns HTML left in the text into plain text, so none of it is interpreted. */
export function rehypeHtmlAsText() {
  return (tree: Root) => {
    rawToText(tree);
  };
}

/** Gives the address a picture may load from, or null to drop the picture. */
export type ImageUrlRule = (src: string) => string | null;

function keepImage(element: Element, rule: ImageUrlRule): boolean {
  const src = element.properties.src;
  const allowed = typeof src === 'string' ? rule(src) : null;
  if (allowed === null) return false;
  element.properties.src = allowed;
  return true;
}

function filterImages(children: RootContent[], rule: ImageUrlRule): RootContent[] {
  return children.filter((node) => {
    if (node.type !== 'element') return true;
    if (node.tagName === 'img' && !keepImage(node, rule)) return false;
    node.children = filterImages(node.children, rule) as Element['children'];
    return true;
  });
}

/** A rehype step that drops pictures whose address the rule refuses. */
export function rehypeImageRule(rule: ImageUrlRule) {
  return () => (tree: Root) => {
    tree.children = filterImages(tree.children, rule);
  };
}
