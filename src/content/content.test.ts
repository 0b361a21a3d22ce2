import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { carriedPublicDocuments, readContentFile, resetContentFilesForTests } from './content';
import { decodeDocuments } from './managedContent';

afterEach(() => resetContentFilesForTests());

const carried = (path: string) =>
  readFileSync(new URL(`../../public${path}`, import.meta.url), 'utf8');

describe('readContentFile', () => {
  it('two pages asking for one file at the same time cause one request', async () => {
    const fetch = vi
      .spyOn(globalThis, 'fetch')
      .mockImplementation(async () => new Response(carried('/content/videos.json')));
    const [first, second] = await Promise.all([
      readContentFile('/content/videos.json'),
      readContentFile('/content/videos.json'),
    ]);
    expect(second).toBe(first);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('shares a failure with every later caller, with the status in the message', async () => {
    const fetch = vi
      .spyOn(globalThis, 'fetch')
      .mockImplementation(async () => new Response('missing', { status: 404 }));
    await expect(readContentFile('/content/brand.json')).rejects.toThrow('内容载入失败（404）');
    await expect(readContentFile('/content/brand.json')).rejects.toThrow('内容载入失败（404）');
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});

describe('carried documents', () => {
  it('keep only public entries and decode', async () => {
    const file = JSON.parse(carried('/content/documents.json'));
    file.documents.push({
      ...file.documents[0],
      id: 'internal',
      access: 'INTERNAL_REFERENCE',
      source: { type: 'generated', localUrl: null },
    });
    vi.spyOn(globalThis, 'fetch').mockImplementation(
      async () => new Response(JSON.stringify(file)),
    );
    const documents = await carriedPublicDocuments();
    expect(documents.documents.length).toBe(file.documents.length - 1);
    expect(documents.documents.every((document) => document.access === 'PUBLIC_PRESENTATION')).toBe(
      true,
    );
  });

  it('the documents decoder refuses a non-public document with a carried file', () => {
    const file = JSON.parse(carried('/content/documents.json'));
    const bundle = file.documents.find(
      (document: { source: { localUrl: unknown } }) => typeof document.source.localUrl === 'string',
    );
    expect(bundle).toBeDefined();
    expect(() =>
      decodeDocuments({ ...file, documents: [{ ...bundle, access: 'RESTRICTED_ARCHIVE' }] }),
    ).toThrow('登录可见资料必须使用接口内容，不再读取旧内置文件');
  });
});
