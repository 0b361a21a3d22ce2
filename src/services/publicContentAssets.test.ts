import { expect, test } from 'vitest';
import { trustedPublicDocumentUrl, type PublicDocumentUrlKind } from './publicContentAssets';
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
