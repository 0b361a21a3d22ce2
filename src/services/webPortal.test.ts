import { describe, expect, it } from 'vitest';

import {
  applicationWindowSize,
  portalRequiresApplicationWindow,
  portalRoute,
  portalTitle,
  validatedPortalUrl,
} from './webPortal';

describe('validatedPortalUrl', () => {
  it.each([
    ['https://www.velmo.test/about/company/', true],
    ['https://www.movende.test/', true],
    ['https://dreamer.oru-design.test/dreamer/?from=app#top', true],
    ['https://editor.oru-design.test/editor/design', true],
    ['https://passport.oru-design.test/login?appId=layoutai', true],
    ['https://WWW.VELMO.TEST/', true],
    ['https://www.velmo.test:443/', true],
    // a sixth origin: the maker's site, another design host, a look-alike
    ['https://www.velmo-group.test/', false],
    ['https://xr.oru-design.test/', false],
    ['https://www.velmo.test.evil.test/', false],
    ['https://www.velmo.test:8443/', false],
    ['http://www.velmo.test/', false],
    // credentials
    ['https://user:pw@www.velmo.test/', false],
    ['https://user@www.velmo.test/', false],
    ['https://www.velmo.test@evil.test/', false],
    // not parseable or not a web address
    ['www.velmo.test', false],
    ['/browser?url=x', false],
    ['javascript:alert(1)//https://www.velmo.test/', false],
    ['', false],
  ])('%s → %s', (raw, accepted) => {
    expect(validatedPortalUrl(raw) !== null).toBe(accepted);
  });

  it('gives the parsed address, and nothing for no text', () => {
    expect(validatedPortalUrl('https://www.movende.test/a b')?.href).toBe(
      'https://www.movende.test/a%20b',
    );
    expect(validatedPortalUrl(null)).toBeNull();
    expect(validatedPortalUrl(undefined)).toBeNull();
  });
});

describe('portalTitle', () => {
  const url = (text: string) => validatedPortalUrl(text);
  it.each([
    ['https://www.velmo.test/', '别的标题', '维尔墨品牌官网'],
    ['https://www.movende.test/', '', '莫汶德官网'],
    ['https://dreamer.oru-design.test/dreamer/', null, '梦享家'],
    ['https://editor.oru-design.test/editor/design', 'x', '奥设计'],
    ['https://passport.oru-design.test/login', 'x', '奥设计'],
    ['https://evil.test/', '  资料来源  ', '资料来源'],
    [
      'https://evil.test/',
      '一二三四五六七八九十一二三四五六七八九十一二三四五',
      '一二三四五六七八九十一二三四五六七八九十一二三四',
    ],
    // 24 characters, not 24 UTF-16 units: a character outside the basic plane stays whole
    ['https://evil.test/', `${'𝒜'.repeat(25)}`, '𝒜'.repeat(24)],
    ['https://evil.test/', '   ', '网页内容'],
    ['https://evil.test/', null, '网页内容'],
  ])('%s with %j → %s', (address, title, expected) => {
    expect(portalTitle(url(address), title)).toBe(expected);
  });
});

it('only the brand website needs an application window', () => {
  const needs = (text: string) => portalRequiresApplicationWindow(new URL(text));
  expect(needs('https://www.velmo.test/about/company/')).toBe(true);
  expect(needs('https://www.movende.test/')).toBe(false);
  expect(needs('https://editor.oru-design.test/editor/design')).toBe(false);
});

it('builds the portal route with both parameters encoded', () => {
  const route = portalRoute('https://www.velmo.test/a?b=1&c=2#d', '品牌 & 官网');
  const query = new URLSearchParams(route.slice(route.indexOf('?')));
  expect(route.startsWith('/browser?url=')).toBe(true);
  expect(query.get('url')).toBe('https://www.velmo.test/a?b=1&c=2#d');
  expect(query.get('title')).toBe('品牌 & 官网');
});

it.each([
  [
    { availWidth: 1920, availHeight: 1080 },
    { width: 1766, height: 972 },
  ],
  [
    { availWidth: 1000, availHeight: 600 },
    { width: 1024, height: 700 },
  ],
  [
    { availWidth: 1113, availHeight: 778 },
    { width: 1024, height: 700 },
  ],
])('window size for %j', (screen, size) => {
  expect(applicationWindowSize(screen)).toEqual(size);
});
