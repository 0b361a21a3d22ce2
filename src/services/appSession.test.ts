import { describe, expect, it } from 'vitest';

import { dealerIdentity, smsCountdownSeconds, type AppUser } from './appSession';

describe('smsCountdownSeconds', () => {
  it.each([
    [900, 300],
    [45.2, 46],
    [0, 60],
    [-5, 60],
    [undefined, 60],
    [Number.NaN, 60],
    [Number.POSITIVE_INFINITY, 60],
  ])('retryAfter %s counts down from %d', (retryAfter, seconds) => {
    expect(smsCountdownSeconds(retryAfter)).toBe(seconds);
  });
});

describe('dealerIdentity', () => {
  const user = (fields: Partial<AppUser>) => ({ ...fields }) as AppUser;
  it.each([
    [
      {
        dealerName: ' 维尔墨上海徐汇体验馆 ',
        dealerCode: 'SH-XH-001',
        tenantName: '维尔墨华东渠道',
      },
      '维尔墨上海徐汇体验馆',
      '经销商编码 SH-XH-001 · 所属租户 维尔墨华东渠道',
    ],
    [{ dealerName: '  ', dealerCode: 'SH', tenantName: ' ' }, '经销商账户', '经销商编码 SH'],
    [{}, '经销商账户', '账户信息待完善'],
  ])('%j', (fields, name, summary) => {
    expect(dealerIdentity(user(fields))).toMatchObject({ name, summary });
  });
});
