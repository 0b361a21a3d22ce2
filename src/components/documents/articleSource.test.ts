import { describe, expect, it, vi } from 'vitest';

import { ARTICLE_READ_FAILED, ARTICLE_UNPUBLISHED, loadArticleText } from './articleSource';

describe('article text', () => {
  it('takes the body before any file', async () => {
    const readText = vi.fn();
    await expect(
      loadArticleText({ body: '正文', localUrl: '/content/documents/a.txt' }, readText),
    ).resolves.toBe('正文');
    expect(readText).not.toHaveBeenCalled();
  });

  it('reads a carried file', async () => {
    const readText = vi.fn(async () => '门店陈列标准\n一、样品区');
    await expect(
      loadArticleText({ localUrl: '/content/documents/articles/display.txt' }, readText),
    ).resolves.toBe('门店陈列标准\n一、样品区');
    expect(readText).toHaveBeenCalledWith('/content/documents/articles/display.txt');
  });

  it.each([
    ['no body and no file', { localUrl: null }, ARTICLE_UNPUBLISHED],
    [
      'an address outside the carried documents',
      { localUrl: '/content/products.json' },
      ARTICLE_READ_FAILED,
    ],
    [
      'a climb out of the folder',
      { localUrl: '/content/documents/../secret.txt' },
      ARTICLE_READ_FAILED,
    ],
    ['an outside address', { localUrl: 'https://cdn.velmo.test/a.txt' }, ARTICLE_READ_FAILED],
  ])('%s', async (_, source, message) => {
    const readText = vi.fn(async () => 'never');
    await expect(loadArticleText(source, readText)).rejects.toThrow(message);
    expect(readText).not.toHaveBeenCalled();
  });

  it('reports a file that cannot be read', async () => {
    const readText = vi.fn(async () => {
      throw new Error('404');
    });
    await expect(
      loadArticleText({ localUrl: '/content/documents/a.md' }, readText),
    ).rejects.toThrow(ARTICLE_READ_FAILED);
  });
});
