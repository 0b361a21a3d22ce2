import { describe, expect, it } from 'vitest';

import { ServiceError } from './errors';
import {
  decodeOruCredentials,
  requestOruCredentials,
  shouldUseManualOruLogin,
} from './oruCredentials';

const valid = { credentials: { username: 'store-2001', password: 's3cret' }, credentialVersion: 3 };

describe('decodeOruCredentials', () => {
  it('keeps the fields exactly as sent', () => {
    const answer = { credentials: { username: ' a ', password: ' p ' }, credentialVersion: 1 };
    expect(decodeOruCredentials(answer)).toEqual({
      username: ' a ',
      password: ' p ',
      credentialVersion: 1,
    });
    expect(
      decodeOruCredentials({ ...valid, credentialVersion: 4_294_967_295 }).credentialVersion,
    ).toBe(4_294_967_295);
  });

  it.for<{ name: string; answer: unknown; message: string }>([
    { name: 'not an object', answer: [valid], message: '奥设计账号响应格式无效' },
    {
      name: 'no credentials',
      answer: { credentialVersion: 1 },
      message: '奥设计账号响应缺少凭据信息',
    },
    {
      name: 'a blank user name',
      answer: { ...valid, credentials: { username: ' \t', password: 'p' } },
      message: '响应字段 credentials.username 无效',
    },
    {
      name: 'a NUL in the password',
      answer: { ...valid, credentials: { username: 'u', password: 'p\0q' } },
      message: '响应字段 credentials.password 无效',
    },
    {
      name: 'a user name of 257 characters',
      answer: { ...valid, credentials: { username: 'u'.repeat(257), password: 'p' } },
      message: '响应字段 credentials.username 超出长度限制',
    },
    {
      name: 'a password of 513 characters',
      answer: { ...valid, credentials: { username: 'u', password: 'p'.repeat(513) } },
      message: '响应字段 credentials.password 超出长度限制',
    },
    {
      name: 'version 0',
      answer: { ...valid, credentialVersion: 0 },
      message: '响应字段 credentialVersion 数值无效',
    },
    {
      name: 'a fractional version',
      answer: { ...valid, credentialVersion: 1.5 },
      message: '响应字段 credentialVersion 数值无效',
    },
    {
      name: 'a version past 32 bits',
      answer: { ...valid, credentialVersion: 4_294_967_296 },
      message: '响应字段 credentialVersion 数值无效',
    },
  ])('refuses $name', ({ answer, message }) => {
    expect(() => decodeOruCredentials(answer)).toThrow(new ServiceError('bad_response', message));
  });

  it('passes 256 characters that are more than 256 bytes (the host refuses them)', () => {
    const username = '奥'.repeat(256);
    expect(
      decodeOruCredentials({ ...valid, credentials: { username, password: 'p' } }).username,
    ).toBe(username);
  });
});

function answer(body: string, status = 200, type = 'application/json; charset=utf-8') {
  return new Response(body, { status, headers: { 'content-type': type } });
}

describe('requestOruCredentials', () => {
  it('posts {} without cache, cookies, redirects or referrer', async () => {
    let seen: RequestInit | undefined;
    let address = '';
    const credentials = await requestOruCredentials({
      fetch: async (input, init) => {
        address = input;
        seen = init;
        return answer(JSON.stringify(valid));
      },
    });
    expect(credentials.credentialVersion).toBe(3);
    expect(address).toMatch(/\/integrations\/oru\/credentials$/);
    expect(seen).toMatchObject({
      method: 'POST',
      body: '{}',
      cache: 'no-store',
      credentials: 'omit',
      redirect: 'error',
      referrerPolicy: 'no-referrer',
      headers: {
        Accept: 'application/json',
        'Cache-Control': 'no-store',
        'Content-Type': 'application/json',
        Pragma: 'no-cache',
      },
    });
  });

  it.for<{ name: string; response: () => Response; code: string; message: string }>([
    {
      name: 'the not-configured code',
      response: () =>
        answer(JSON.stringify({ code: 'oru_credentials_not_configured', message: '未开通' }), 404),
      code: 'oru_credentials_not_configured',
      message: '未开通',
    },
    {
      name: 'an unavailable account service',
      response: () => answer(JSON.stringify({ code: 'oru_credentials_unavailable' }), 503),
      code: 'oru_credentials_unavailable',
      message: '奥设计账号服务暂时不可用',
    },
    {
      name: 'a 401',
      response: () => answer(JSON.stringify({ code: 'token_expired', message: '请重新登录' }), 401),
      code: 'authentication_failed',
      message: '请重新登录',
    },
    {
      name: 'an HTML answer',
      response: () => answer('<html></html>', 200, 'text/html'),
      code: 'bad_response',
      message: '奥设计账号服务响应格式无效',
    },
    {
      name: 'broken JSON',
      response: () => answer('{"credentials":'),
      code: 'bad_response',
      message: '奥设计账号响应不是有效 JSON',
    },
    {
      name: 'a body over 8,192 bytes',
      response: () => answer(JSON.stringify({ ...valid, padding: 'x'.repeat(8_200) })),
      code: 'response_too_large',
      message: '服务响应超过大小限制',
    },
  ])('fails on $name', async ({ response, code, message }) => {
    const failure = requestOruCredentials({ fetch: async () => response() });
    await expect(failure).rejects.toMatchObject({ code, message });
  });

  it.for<{ error: unknown; manual: boolean }>([
    { error: new ServiceError('oru_credentials_not_configured', 'x'), manual: true },
    { error: new ServiceError('oru_credentials_unavailable', 'x'), manual: true },
    { error: new ServiceError('authentication_failed', 'x'), manual: false },
    {
      error: Object.assign(new Error('x'), { code: 'oru_credentials_unavailable' }),
      manual: false,
    },
  ])('manual sign-in after $error.code: $manual', ({ error, manual }) => {
    expect(shouldUseManualOruLogin(error)).toBe(manual);
  });
});
