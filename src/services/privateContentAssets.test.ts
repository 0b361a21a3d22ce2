import { describe, expect, it } from 'vitest';

import { velmoAppApiUrl } from './appAuth';
import { authorisedDownloadUrl, isPrivateAssetId } from './privateContentAssets';

const ID = '3f2b8c1e-9a4d-4c6e-8f1a-2b3c4d5e6f70';
const download = velmoAppApiUrl(`content/assets/${ID}/download`);

describe('authorisedDownloadUrl', () => {
  it('accepts the API download route of the asset with a ticket', () => {
    const url = authorisedDownloadUrl(
      { assetId: ID, url: `${download}?ticket=abc`, expiresAt: 1 },
      ID,
    );
    expect(url.searchParams.get('ticket')).toBe('abc');
  });

  it.for<{ name: string; answer: Record<string, unknown> }>([
    {
      name: 'another origin',
      answer: {
        assetId: ID,
        url: `https://storage.evil.test/app/v1/velmo/content/assets/${ID}/download?ticket=abc`,
      },
    },
    { name: 'no ticket', answer: { assetId: ID, url: download } },
    { name: 'an empty ticket', answer: { assetId: ID, url: `${download}?ticket=` } },
    {
      name: 'another asset',
      answer: { assetId: ID.replace('3f', '4f'), url: `${download}?ticket=abc` },
    },
    { name: 'another path', answer: { assetId: ID, url: `${download}/../../other?ticket=abc` } },
    {
      name: 'credentials',
      answer: { assetId: ID, url: `${download.replace('://', '://a:b@')}?ticket=abc` },
    },
    { name: 'a fragment', answer: { assetId: ID, url: `${download}?ticket=abc#x` } },
    { name: 'no address', answer: { assetId: ID } },
  ])('refuses $name', ({ answer }) => {
    expect(() => authorisedDownloadUrl(answer, ID)).toThrow('私有资源授权地址无效');
  });
});

it.for<{ id: string; valid: boolean }>([
  { id: ID, valid: true },
  { id: ID.toUpperCase(), valid: false },
  { id: ID.replace('-4c6e-', '-3c6e-'), valid: false },
  { id: ID.replace('-8f1a-', '-cf1a-'), valid: false },
  { id: `${ID}0`, valid: false },
])('asset id $id valid: $valid', ({ id, valid }) => {
  expect(isPrivateAssetId(id)).toBe(valid);
});
