import { expect, test } from 'vitest';
import { ServiceError, isAbortError } from './errors';

test('ServiceError carries its fields and defaults retryable to false', () => {
  const cause = new TypeError('network down');
  const error = new ServiceError('rate_limited', '请求过于频繁', {
    status: 429,
    retryable: true,
    retryAfterSeconds: 30,
    cause,
  });
  expect(error).toBeInstanceOf(Error);
  expect(error).toMatchObject({
    name: 'ServiceError',
    code: 'rate_limited',
    message: '请求过于频繁',
    status: 429,
    retryable: true,
    retryAfterSeconds: 30,
    cause,
  });
  const plain = new ServiceError('SERVER_SPECIFIC', '服务异常');
  expect(plain).toMatchObject({ code: 'SERVER_SPECIFIC', retryable: false });
  expect(plain.status).toBeUndefined();
  expect(plain.retryAfterSeconds).toBeUndefined();
  expect('cause' in plain).toBe(false);
});

test.for<{ name: string; error: unknown; expected: boolean }>([
  {
    name: 'platform abort exception',
    error: new DOMException('stop', 'AbortError'),
    expected: true,
  },
  {
    name: 'error named AbortError',
    error: Object.assign(new Error('x'), { name: 'AbortError' }),
    expected: true,
  },
  {
    name: 'timeout exception',
    error: new DOMException('Request timed out', 'TimeoutError'),
    expected: false,
  },
  { name: 'plain error', error: new Error('AbortError'), expected: false },
  { name: 'string', error: 'AbortError', expected: false },
  { name: 'null', error: null, expected: false },
])('isAbortError: $name', ({ error, expected }) => {
  expect(isAbortError(error)).toBe(expected);
});
