// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { VELMO_STATIC_HOST } from '../../services/trustedUrls';
import { ArticleText } from './ArticleText';

const openExternal = vi.fn<(url: string) => Promise<void>>(async () => undefined);
vi.mock('../../services/runtime', async (original) => ({
  ...(await original<typeof import('../../services/runtime')>()),
  openExternal: (url: string) => openExternal(url),
}));

afterEach(() => {
  cleanup();
  openExternal.mockClear();
});

const TRUSTED_PICTURE = `https://${VELMO_STATIC_HOST}/velmo/app-content/media/public/docs/a.png`;

function article(text: string): HTMLElement {
  return render(<ArticleText text={text} />).container;
}

describe('article text', () => {
  it('shows embedded HTML as text and runs none of it', () => {
    const container = article(
      '标题\n<img src="https://evil.test/x.png" onerror="alert(1)"><b>粗体</b>\n<script>alert(2)</script>',
    );
    expect(container.querySelector('img, b, script')).toBeNull();
    expect(container.textContent).toContain('<b>粗体</b>');
    expect(container.textContent).toContain('<script>alert(2)</script>');
  });

  it('keeps trusted pictures and drops the others', () => {
    const container = article(
      `标题\n![门板](${TRUSTED_PICTURE})\n![外链](https://evil.test/x.png)`,
    );
    const pictures = [...container.querySelectorAll('img')].map((img) => img.getAttribute('src'));
    expect(pictures).toEqual([TRUSTED_PICTURE]);
  });

  it('opens links outside the interface', () => {
    const container = article('标题\n[官网](https://www.velmo.test/)\n[脚本](javascript:alert(1))');
    const [site, script] = [...container.querySelectorAll('a')];
    expect(site.getAttribute('rel')).toBe('noopener noreferrer');
    fireEvent.click(site);
    expect(openExternal).toHaveBeenCalledWith('https://www.velmo.test/');
    expect(script.hasAttribute('href')).toBe(false);
  });

  it('renders the plain-text form as headings, points and lines', () => {
    const container = article('静音木门\n一、结构\n1. 门芯\n\n门板  \n收口');
    expect(container.querySelector('h1')?.textContent).toBe('静音木门');
    expect(container.querySelector('h2')?.textContent).toBe('一、结构');
    expect(container.querySelector('li')?.textContent).toBe('1. 门芯');
    expect(container.querySelectorAll('br')).toHaveLength(1);
  });
});
