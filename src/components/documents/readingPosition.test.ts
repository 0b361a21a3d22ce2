import { describe, expect, it } from 'vitest';

import {
  initialPageIndex,
  readingAccount,
  readStoredProgress,
  requestedPageIndex,
  storedProgressText,
} from './readingPosition';

describe('requested pages', () => {
  it.each([
    ['7', 6],
    ['1', 0],
    ['116', 115],
    ['0', null],
    ['-3', null],
    ['abc', null],
    ['', null],
    ['7.5', null],
    ['1e3', null],
    ['+7', null],
    [' 7', null],
    ['07', null],
    ['0x10', null],
    ['99999999999999999999', null],
    [null, null],
  ])('?page=%s asks for page index %s', (value, index) => {
    expect(requestedPageIndex(value)).toBe(index);
  });
});

describe('stored reading positions', () => {
  const reader = readingAccount({ tenantId: 101, dealerId: 7, userId: 42 });
  const colleague = readingAccount({ tenantId: 101, dealerId: 7, userId: 43 });

  it('comes back for the account that stored it', () => {
    expect(readStoredProgress(storedProgressText(reader, 12), reader)).toBe(12);
  });

  it('belongs to no other account', () => {
    expect(readStoredProgress(storedProgressText(reader, 12), colleague)).toBeNull();
  });

  it.each([
    ['nothing stored', null],
    ['a bare number without its account', '12'],
    ['text that is not JSON', '{"account"'],
    ['a negative page', JSON.stringify({ account: '101/7/42', page: -1 })],
    ['a fractional page', JSON.stringify({ account: '101/7/42', page: 1.5 })],
    ['a page as text', JSON.stringify({ account: '101/7/42', page: '3' })],
    ['an unsafe number', JSON.stringify({ account: '101/7/42', page: 2 ** 60 })],
    ['an array', '[12]'],
    ['null', 'null'],
  ])('ignores %s', (_, text) => {
    expect(readStoredProgress(text, reader)).toBeNull();
  });
});

describe('initial page', () => {
  it.each([
    ['a requested page wins over the remembered one', 6, 20, 116, 6],
    ['the remembered page without a request', null, 20, 116, 20],
    ['the first page without either', null, null, 116, 0],
    ['a requested page beyond the document is its last page', 500, null, 114, 113],
    ['a remembered page beyond the document is its last page', null, 200, 24, 23],
    ['before the manifest arrives nothing is clamped', 500, null, null, 500],
  ])('%s', (_, requested, remembered, pageCount, page) => {
    expect(initialPageIndex(requested, remembered, pageCount)).toBe(page);
  });
});
