import { expect, test } from 'vitest';
import { VELMO_STATIC_HOST, VELMO_STATIC_ORIGIN } from '../services/trustedUrls';
import { officialMediaURL } from './managedContent';

const CDN = VELMO_STATIC_ORIGIN;
const film = `${CDN}/velmo/videos/brand/story.mp4`;

test.for<{ name: string; input: string; accepted: boolean }>([
  { name: 'CDN media', input: film, accepted: true },
  { name: 'with a signed query', input: `${film}?Expires=1&Signature=abc`, accepted: true },
  {
    name: 'any folder below /velmo/',
    input: `${CDN}/velmo/app-content/legacy/a.jpg`,
    accepted: true,
  },
  { name: 'outside /velmo/', input: `${CDN}/other/story.mp4`, accepted: false },
  { name: 'climbing out of /velmo/', input: `${CDN}/velmo/../other/a.mp4`, accepted: false },
  { name: 'prefix without its slash', input: `${CDN}/velmo-private/a.mp4`, accepted: false },
  { name: 'fragment', input: `${film}#t=10`, accepted: false },
  {
    name: 'port',
    input: film.replace(VELMO_STATIC_HOST, `${VELMO_STATIC_HOST}:444`),
    accepted: false,
  },
  { name: 'credentials', input: film.replace('https://', 'https://a:b@'), accepted: false },
  { name: 'plain http', input: film.replace('https:', 'http:'), accepted: false },
  { name: 'another host', input: 'https://evil.test/velmo/a.mp4', accepted: false },
  { name: 'relative', input: '/velmo/videos/brand/story.mp4', accepted: false },
])('$name', ({ input, accepted }) => {
  expect(officialMediaURL(input)).toBe(accepted);
});
