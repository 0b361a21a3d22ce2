import { expect, test } from 'vitest';

import { createMarkdownBlockSplitter, markdownBlocks } from './markdownBlocks';

test.for([
  { name: 'paragraphs', text: '甲\n\n乙\n\n\n丙', blocks: ['甲\n\n', '乙\n\n\n', '丙'] },
  {
    name: 'blank lines inside fenced code',
    text: '```js\na\n\nb\n```\n\n~~~\nc\n\n~~~\n\nd',
    blocks: ['```js\na\n\nb\n```\n\n', '~~~\nc\n\n~~~\n\n', 'd'],
  },
  {
    name: 'a fence still open while the text grows',
    text: '前言\n\n```\ncode\n\nmore',
    blocks: ['前言\n\n', '```\ncode\n\nmore'],
  },
  {
    name: 'a fence closed only by its own kind and length',
    text: '````\n```\n\n~~~\n````\n\n后',
    blocks: ['````\n```\n\n~~~\n````\n\n', '后'],
  },
  {
    name: 'indented lines continue the block',
    text: '1. 量尺\n\n   带上图纸\n\n\tcode\n\n2. 下单',
    blocks: ['1. 量尺\n\n   带上图纸\n\n\tcode\n\n', '2. 下单'],
  },
  {
    name: 'a table and a trailing blank line',
    text: '| a |\n| - |\n\n',
    blocks: ['| a |\n| - |\n\n'],
  },
  { name: 'nothing yet', text: '', blocks: [''] },
])('$name', ({ text, blocks }) => {
  expect(markdownBlocks(text)).toEqual(blocks);
  expect(markdownBlocks(text).join('')).toBe(text);
});

test('split as it grows, every prefix gives the blocks of splitting it whole', () => {
  const text =
    '## 要点\n\n第一段 **加粗**\n\n```\ncode\n\nmore\n```\n\n1. 量尺\n\n   带图纸\n\n| a |\n| - |\n\n尾';
  const splitter = createMarkdownBlockSplitter();
  for (let end = 0; end <= text.length; end += 1) {
    expect(splitter.split(text.slice(0, end))).toEqual(markdownBlocks(text.slice(0, end)));
  }
  // Another text starts over.
  expect(splitter.split('新\n\n段')).toEqual(['新\n\n', '段']);
});
