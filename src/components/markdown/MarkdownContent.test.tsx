// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';

import {
  trustedKnowledgeImageUrl,
  VELMO_DOCUMENT_ANALYSIS_IMAGE_HOST,
  VELMO_STATIC_HOST,
} from '../../services/trustedUrls';
import { MarkdownContent } from './MarkdownContent';

const openExternal = vi.fn<(url: string) => Promise<void>>(async () => undefined);
vi.mock('../../services/runtime', async (original) => ({
  ...(await original<typeof import('../../services/runtime')>()),
  openExternal: (url: string) => openExternal(url),
}));

afterEach(cleanup);

const CDN = `https://${VELMO_STATIC_HOST}/velmo/app-content/media/public/docs/a.png`;
const DOC_IMAGE = `${VELMO_DOCUMENT_ANALYSIS_IMAGE_HOST}/pages/p1.jpg`;
const FIGURE = (attributes: string, caption = '') =>
  `<span class="markdown-figure"><img ${attributes}>${
    caption === '' ? '' : `<span class="markdown-figure__caption">${caption}</span>`
  }</span>`;
const LAZY = 'loading="lazy" referrerpolicy="no-referrer"';

function rendered(markdown: string): string {
  const { container } = render(
    <MarkdownContent
      markdown={markdown}
      imageUrl={trustedKnowledgeImageUrl}
      imageAlt="知识库配图"
    />,
  );
  return container.firstElementChild!.innerHTML;
}

describe('MarkdownContent sanitising', () => {
  test.for([
    { name: 'a raw script', input: '<script>alert(1)</script>安全', html: '安全' },
    { name: 'a script inside SVG', input: '<svg><script>alert(1)</script></svg>', html: '<p></p>' },
    { name: 'an iframe', input: '<iframe src="https://evil.test/"></iframe>文', html: '文' },
    {
      name: 'event handlers and style',
      input: '<div style="background:url(https://evil.test/t.png)" onclick="x()">d</div>',
      html: '<div>d</div>',
    },
    {
      name: 'a javascript: link in HTML',
      input: '<a href="javascript:alert(1)">x</a>',
      html: '<p><a target="_blank" rel="noopener noreferrer">x</a></p>',
    },
    {
      name: 'a javascript: link in markdown',
      input: '[x](javascript:alert(1))',
      html: '<p><a target="_blank" rel="noopener noreferrer">x</a></p>',
    },
    {
      name: 'a link with its own target and a clobbering id',
      input: '<a href="https://example.com/" target="_self" id="location">l</a>',
      html: '<p><a href="https://example.com/" id="user-content-location" target="_blank" rel="noopener noreferrer">l</a></p>',
    },
    {
      name: 'page-level elements',
      input:
        '<link rel="stylesheet" href="https://evil.test/a.css"><meta http-equiv="refresh" content="0;url=https://evil.test">' +
        '<base href="https://evil.test/"><object data="x"></object><embed src="x">正文',
      html: '正文',
    },
    {
      name: 'a trusted CDN picture with title and caption',
      input: `![门板](${CDN} "标题")`,
      html: `<p>${FIGURE(`alt="门板" title="标题" ${LAZY} src="${CDN}"`, '门板')}</p>`,
    },
    {
      name: 'a trusted picture in HTML: handlers dropped, size kept, always lazy',
      input: `<img src="${CDN}" onerror="alert(1)" width="100" height="50" loading="eager" alt="">`,
      html: FIGURE(
        `width="100" height="50" loading="lazy" alt="知识库配图" referrerpolicy="no-referrer" src="${CDN}"`,
      ),
    },
    {
      name: 'a plain-HTTP document picture, upgraded',
      input: `![](http://${DOC_IMAGE})`,
      html: `<p>${FIGURE(`alt="知识库配图" ${LAZY} src="https://${DOC_IMAGE}"`)}</p>`,
    },
    { name: 'a foreign picture', input: '![f](https://evil.test/a.png)', html: '<p></p>' },
    {
      name: 'a GIF on a trusted host',
      input: `![g](https://${VELMO_STATIC_HOST}/velmo/a.gif)`,
      html: '<p></p>',
    },
    { name: 'a data: picture', input: '![d](data:image/png;base64,AAAA)', html: '<p></p>' },
    {
      name: 'a picture source set around a trusted picture',
      input: `<picture><source srcset="https://evil.test/x.png"><img src="${CDN}"></picture>`,
      html: `<p><picture>${FIGURE(`alt="知识库配图" ${LAZY} src="${CDN}"`)}</picture></p>`,
    },
    {
      name: 'a table, wrapped to scroll sideways',
      input: '| 资料 | 页码 |\n| - | - |\n| 手册 | 3 |',
      html: '<div class="markdown-table"><table><thead><tr><th>资料</th><th>页码</th></tr></thead><tbody><tr><td>手册</td><td>3</td></tr></tbody></table></div>',
    },
    {
      name: 'an autolink and strikethrough',
      input: 'www.example.com ~~旧~~',
      html: '<p><a href="http://www.example.com" target="_blank" rel="noopener noreferrer">www.example.com</a> <del>旧</del></p>',
    },
  ])('$name', ({ input, html }) => {
    expect(rendered(input)).toBe(html);
  });
});

describe('MarkdownContent links', () => {
  test('a web link opens through the URL opener, not in the page', () => {
    const { getByText } = render(
      <MarkdownContent
        markdown="[官网](https://www.example.com/a)"
        imageUrl={() => null}
        imageAlt=""
      />,
    );
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    fireEvent(getByText('官网'), click);
    expect(click.defaultPrevented).toBe(true);
    expect(openExternal).toHaveBeenCalledWith('https://www.example.com/a');
  });
});

describe('MarkdownContent while streaming', () => {
  test('block by block it renders what the whole text renders', () => {
    const answer =
      '## 门墙柜一体化\n\n关于“尺寸”，资料库中有以下要点：\n\n' +
      '1. **门墙柜设计手册**：完成面（第 3 页）[1]\n2. **木门产品手册**：门洞尺寸（第 6 页）[2]\n\n' +
      `![立面](${CDN})\n\n| 资料 | 页码 |\n| --- | --- |\n| 手册 | 3 |\n\n` +
      '```\n完成面\n\n调整缝\n```\n\n- [x] 量尺\n- [ ] 下单\n';
    const html = (streaming: boolean) => {
      const { container, unmount } = render(
        <MarkdownContent
          markdown={answer}
          imageUrl={trustedKnowledgeImageUrl}
          imageAlt="知识库配图"
          streaming={streaming}
        />,
      );
      const inner = container.firstElementChild!.innerHTML;
      unmount();
      return inner;
    };
    expect(html(true).replaceAll('\n', '')).toBe(html(false).replaceAll('\n', ''));
  });
});
