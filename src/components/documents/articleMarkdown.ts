/**
 * Articles arrive in the brand's plain-text form: a title line, numbered headings such as
 * "一、", marked headings ("🔥", "✅ label："), numbered points, and otherwise lines as written.
 * They become markdown line by line.
 */

const CHINESE_NUMBERED_HEADING = /^[一二三四五六七八九十百零〇两]+、/;
const CHECKED_LABEL_HEADING = /^✅[^:：]*[:：]$/;
const NUMBERED_POINT = /^(?:[0-9]+[.、]|[（(][0-9]+[）)])/;

function lineMarkdown(line: string, isFirst: boolean): string {
  if (line === '') return '';
  if (isFirst) return `# ${line}`;
  if (CHINESE_NUMBERED_HEADING.test(line)) return `## ${line}`;
  if (line.startsWith('🔥') || CHECKED_LABEL_HEADING.test(line)) return `### ${line}`;
  // The point keeps its own number as text; escaping "1." keeps markdown from renumbering it.
  if (NUMBERED_POINT.test(line)) return `- ${line.replace(/^([0-9]+)\./, '$1\\.')}`;
  return `${line}  `;
}

const isListItem = (markdown: string) => markdown.startsWith('- ');

export function articleMarkdown(text: string): string {
  const lines = text
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .map((line, index) => lineMarkdown(line.trimEnd(), index === 0));
  // A plain line right after a point would continue that point in markdown; it stands apart.
  return lines
    .map((line, index) =>
      index > 0 && isListItem(lines[index - 1]) && line.endsWith('  ') ? `\n${line}` : line,
    )
    .join('\n');
}
