import { describe, expect, it, test, vi } from 'vitest';
import {
  fetchPublicContentPDF,
  trustedPublicDocumentUrl,
  type PublicDocumentUrlKind,
} from './publicContentAssets';
import { VELMO_STATIC_HOST, VELMO_STATIC_ORIGIN } from './trustedUrls';

const CDN = VELMO_STATIC_ORIGIN;
const publicPdf = `${CDN}/velmo/app-content/media/public/docs/brochure.pdf`;
const memberPdf = `${CDN}/velmo/app-content/media/member/docs/price-list.pdf`;
const pages = `${CDN}/velmo/app-content/2026-08-04-v1/documents/manual/`;

test.for<{ name: string; kind: PublicDocumentUrlKind; input: string; accepted: boolean }>([
  { name: 'public PDF', kind: 'pdf', input: publicPdf, accepted: true },
  {
    name: 'upper-case extension',
    kind: 'pdf',
    input: publicPdf.replace('.pdf', '.PDF'),
    accepted: true,
  },
  { name: 'member PDF', kind: 'pdf', input: memberPdf, accepted: false },
  { name: 'member PDF as a folder', kind: 'directory', input: memberPdf, accepted: false },
  {
    name: 'member PDF reached by dot segments',
    kind: 'directory',
    input: `${CDN}/velmo/app-content/x/../media/member/a.pdf`,
    accepted: false,
  },
  {
    name: 'encoded dots towards member media',
    kind: 'pdf',
    input: `${CDN}/velmo/app-content/media/public/%2e%2e/member/a.pdf`,
    accepted: false,
  },
  {
    name: 'encoded slash',
    kind: 'pdf',
    input: `${CDN}/velmo/app-content/media/public/..%2Fmember/a.pdf`,
    accepted: false,
  },
  { name: 'not a PDF', kind: 'pdf', input: publicPdf.replace('.pdf', '.html'), accepted: false },
  { name: 'PDF outside public media', kind: 'pdf', input: `${pages}a.pdf`, accepted: false },
  { name: 'query', kind: 'pdf', input: `${publicPdf}?Signature=x`, accepted: false },
  { name: 'fragment', kind: 'pdf', input: `${publicPdf}#page=2`, accepted: false },
  {
    name: 'port',
    kind: 'pdf',
    input: publicPdf.replace(VELMO_STATIC_HOST, `${VELMO_STATIC_HOST}:8443`),
    accepted: false,
  },
  {
    name: 'user name',
    kind: 'pdf',
    input: publicPdf.replace('https://', 'https://u@'),
    accepted: false,
  },
  { name: 'plain http', kind: 'pdf', input: publicPdf.replace('https:', 'http:'), accepted: false },
  {
    name: 'another host',
    kind: 'pdf',
    input: 'https://evil.test/velmo/app-content/media/public/a.pdf',
    accepted: false,
  },
  { name: 'page-bundle folder', kind: 'directory', input: pages, accepted: true },
  {
    name: 'public media folder',
    kind: 'directory',
    input: `${CDN}/velmo/app-content/media/public/`,
    accepted: true,
  },
  {
    name: 'folder outside app content',
    kind: 'directory',
    input: `${CDN}/velmo/videos/`,
    accepted: false,
  },
  { name: 'unparsable', kind: 'directory', input: 'documents/manual/', accepted: false },
])('$kind: $name', ({ kind, input, accepted }) => {
  expect(trustedPublicDocumentUrl(input, kind)?.href ?? null).toBe(
    accepted ? new URL(input).href : null,
  );
});

describe('fetchPublicContentPDF', () => {
  const pdfBytes = new TextEncoder().encode('%PDF-1.7\n%%EOF');
  const serve = (body: BodyInit, headers: Record<string, string>, url = publicPdf) =>
    vi.spyOn(globalThis, 'fetch').mockImplementation(async () => {
      const response = new Response(body, { headers });
      Object.defineProperty(response, 'url', { value: url });
      return response;
    });

  it('gives the file as application/pdf', async () => {
    serve(pdfBytes, { 'content-type': 'application/pdf' });
    const file = await fetchPublicContentPDF(publicPdf);
    expect(file.type).toBe('application/pdf');
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(pdfBytes);
  });

  it.for<{
    name: string;
    body: BodyInit;
    headers: Record<string, string>;
    url?: string;
    limit?: number;
    message: string;
  }>([
    {
      name: 'an HTML page labelled as PDF',
      body: '<!doctype html><p>login</p>',
      headers: { 'content-type': 'application/pdf' },
      message: '资料文件内容不是 PDF',
    },
    {
      name: 'another media type',
      body: pdfBytes,
      headers: { 'content-type': 'text/html' },
      message: '资料文件不是 PDF',
    },
    { name: 'no media type', body: pdfBytes, headers: {}, message: '资料文件不是 PDF' },
    {
      name: 'a redirect to a member file',
      body: pdfBytes,
      headers: { 'content-type': 'application/pdf' },
      url: memberPdf,
      message: '资料下载跳转到了不可信地址',
    },
    {
      name: 'a body over the limit',
      body: pdfBytes,
      headers: { 'content-type': 'application/pdf' },
      limit: 4,
      message: '资料文件超过允许大小',
    },
  ])('refuses $name', async ({ body, headers, url, limit, message }) => {
    serve(body, headers, url);
    await expect(fetchPublicContentPDF(publicPdf, limit)).rejects.toThrow(message);
  });

  it('refuses a member address before any request', async () => {
    const fetch = vi.spyOn(globalThis, 'fetch');
    await expect(fetchPublicContentPDF(memberPdf)).rejects.toThrow(
      '资料文件地址不在公开 OSS 范围内',
    );
    expect(fetch).not.toHaveBeenCalled();
  });
});
