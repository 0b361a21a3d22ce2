import { describe, expect, test } from 'vitest';
import { ServiceError } from './errors';
import {
  arrayValue,
  booleanValue,
  isJsonObject,
  numberValue,
  objectValue,
  parseIsoDate,
  parseJson,
  rawStringValue,
  stringArrayValue,
  stringValue,
} from './validation';

function failure(run: () => unknown): ServiceError {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(ServiceError);
    expect((error as ServiceError).code).toBe('bad_response');
    return error as ServiceError;
  }
  throw new Error('expected a failure');
}

// "😀" is two UTF-16 code units: lengths count code units, not characters.
const emoji = '😀';

describe('stringValue', () => {
  test.for<{
    name: string;
    value: unknown;
    options?: Parameters<typeof stringValue>[2];
    expected: string;
  }>([
    { name: 'trims', value: '  门店  ', expected: '门店' },
    { name: 'blank allowed when asked', value: '   ', options: { allowEmpty: true }, expected: '' },
    {
      name: 'length measured after trimming',
      value: ` ${'a'.repeat(8192)} `,
      expected: 'a'.repeat(8192),
    },
    {
      name: 'surrogate pair at the limit',
      value: emoji,
      options: { maxLength: 2 },
      expected: emoji,
    },
  ])('accepts: $name', ({ value, options, expected }) => {
    expect(stringValue(value, 'title', options)).toBe(expected);
  });

  test.for<{
    name: string;
    value: unknown;
    options?: Parameters<typeof stringValue>[2];
    message: string;
  }>([
    { name: 'absent', value: undefined, message: '响应字段 title 缺失' },
    { name: 'null', value: null, message: '响应字段 title 缺失' },
    { name: 'number', value: 3, message: '响应字段 title 类型无效' },
    { name: 'array', value: ['a'], message: '响应字段 title 类型无效' },
    { name: 'three spaces', value: '   ', message: '响应字段 title 为空' },
    { name: 'default limit', value: 'a'.repeat(8193), message: '响应字段 title 超出长度限制' },
    {
      name: 'surrogate pair over the limit',
      value: emoji,
      options: { maxLength: 1 },
      message: '响应字段 title 超出长度限制',
    },
  ])('refuses: $name', ({ value, options, message }) => {
    expect(failure(() => stringValue(value, 'title', options)).message).toBe(message);
  });
});

describe('rawStringValue', () => {
  test('returns the text unchanged, blanks and empties included', () => {
    expect(rawStringValue('   ', 'body')).toBe('   ');
    expect(rawStringValue('', 'body')).toBe('');
    expect(rawStringValue(' x\n', 'body')).toBe(' x\n');
  });

  test.for<{ value: unknown; options?: { maxLength?: number }; message: string }>([
    { value: null, message: '响应字段 body 缺失' },
    { value: false, message: '响应字段 body 类型无效' },
    { value: ' ab ', options: { maxLength: 3 }, message: '响应字段 body 超出长度限制' },
  ])('refuses $value', ({ value, options, message }) => {
    expect(failure(() => rawStringValue(value, 'body', options)).message).toBe(message);
  });
});

describe('numberValue', () => {
  const invalid = '响应字段 count 数值无效';
  test.for<{ value: unknown; options?: Parameters<typeof numberValue>[2]; message: string | null }>(
    [
      { value: 0, message: null },
      { value: -1.5, message: null },
      {
        value: 4_294_967_295,
        options: { integer: true, minimum: 1, maximum: 4_294_967_295 },
        message: null,
      },
      {
        value: 4_294_967_296,
        options: { integer: true, minimum: 1, maximum: 4_294_967_295 },
        message: invalid,
      },
      { value: 0, options: { minimum: 1 }, message: invalid },
      { value: 1.5, options: { integer: true }, message: invalid },
      { value: Number.NaN, message: invalid },
      { value: Number.POSITIVE_INFINITY, message: invalid },
      { value: '3', message: invalid },
      { value: null, message: '响应字段 count 缺失' },
      { value: undefined, message: '响应字段 count 缺失' },
    ],
  )('$value with $options', ({ value, options, message }) => {
    if (message === null) expect(numberValue(value, 'count', options)).toBe(value);
    else expect(failure(() => numberValue(value, 'count', options)).message).toBe(message);
  });
});

describe('booleanValue', () => {
  test('required and optional forms', () => {
    expect(booleanValue(false, 'isListed')).toBe(false);
    expect(booleanValue(null, 'isListed', true)).toBeUndefined();
    expect(booleanValue(true, 'isListed', true)).toBe(true);
    expect(failure(() => booleanValue(undefined, 'isListed')).message).toBe(
      '响应字段 isListed 缺失',
    );
    expect(failure(() => booleanValue('true', 'isListed', true)).message).toBe(
      '响应字段 isListed 类型无效',
    );
  });
});

describe('objects and arrays', () => {
  test.for<{ value: unknown; object: boolean }>([
    { value: {}, object: true },
    { value: [], object: false },
    { value: null, object: false },
    { value: 'x', object: false },
  ])('isJsonObject($value)', ({ value, object }) => {
    expect(isJsonObject(value)).toBe(object);
  });

  test('objectValue uses the caller text or the default', () => {
    const record = { a: 1 };
    expect(objectValue(record)).toBe(record);
    expect(failure(() => objectValue([])).message).toBe('服务返回了无效数据');
    expect(failure(() => objectValue(null, '目录格式无效')).message).toBe('目录格式无效');
  });

  test('arrayValue refuses anything but an array, null included', () => {
    expect(arrayValue([1], 'items')).toEqual([1]);
    expect(failure(() => arrayValue(null, 'items')).message).toBe('响应字段 items 类型无效');
    expect(failure(() => arrayValue({ length: 0 }, 'items')).message).toBe(
      '响应字段 items 类型无效',
    );
  });
});

describe('stringArrayValue', () => {
  test('validates each element under an indexed name', () => {
    expect(stringArrayValue([' a ', 'b'], 'tags')).toEqual(['a', 'b']);
    expect(failure(() => stringArrayValue(['a', 7], 'tags')).message).toBe(
      '响应字段 tags[1] 类型无效',
    );
    expect(failure(() => stringArrayValue(['a', ' '], 'tags')).message).toBe(
      '响应字段 tags[1] 为空',
    );
    expect(failure(() => stringArrayValue(['x'.repeat(2049)], 'tags')).message).toBe(
      '响应字段 tags[0] 超出长度限制',
    );
  });

  test('absent is missing unless optional', () => {
    expect(failure(() => stringArrayValue(undefined, 'tags')).message).toBe('响应字段 tags 缺失');
    expect(stringArrayValue(null, 'tags', { optional: true })).toEqual([]);
    expect(failure(() => stringArrayValue('a', 'tags', { optional: true })).message).toBe(
      '响应字段 tags 类型无效',
    );
  });

  test('item limit', () => {
    expect(stringArrayValue(['a', 'b'], 'tags', { maximumItems: 2 })).toHaveLength(2);
    expect(
      failure(() => stringArrayValue(['a', 'b', 'c'], 'tags', { maximumItems: 2 })).message,
    ).toBe('响应字段 tags 项目过多');
    expect(failure(() => stringArrayValue(new Array(100_001).fill('a'), 'tags')).message).toBe(
      '响应字段 tags 项目过多',
    );
  });
});

describe('parseIsoDate', () => {
  test('gives the time of an accepted date text', () => {
    expect(parseIsoDate(' 2026-08-04T10:00:00Z ', 'publishedAt')).toBe(Date.UTC(2026, 7, 4, 10));
  });

  test.for<{ value: unknown; message: string }>([
    { value: 'not a date', message: '响应字段 publishedAt 日期无效' },
    { value: '', message: '响应字段 publishedAt 为空' },
    { value: 20260804, message: '响应字段 publishedAt 类型无效' },
    {
      value: `2026-08-04T10:00:00Z${' '.repeat(10)}${'0'.repeat(120)}`,
      message: '响应字段 publishedAt 超出长度限制',
    },
  ])('refuses $value', ({ value, message }) => {
    expect(failure(() => parseIsoDate(value, 'publishedAt')).message).toBe(message);
  });
});

describe('parseJson', () => {
  test('parses or fails with the caller text and the parse error as cause', () => {
    expect(parseJson('{"a":[1]}')).toEqual({ a: [1] });
    const error = failure(() => parseJson('{"a":'));
    expect(error.message).toBe('服务返回了无效 JSON');
    expect(error.cause).toBeInstanceOf(SyntaxError);
    expect(failure(() => parseJson('', '清单格式无效')).message).toBe('清单格式无效');
  });
});
