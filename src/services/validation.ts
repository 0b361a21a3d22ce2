/**
 * Member-by-member validators for JSON answers. Every failure is a ServiceError "bad_response" whose
 * message names the field. Null and absent count alike as missing; lengths are UTF-16 code units.
 */
import { ServiceError } from './errors';

export type JsonObject = Record<string, unknown>;

const DEFAULT_MAX_LENGTH = 8_192;
const ARRAY_ITEM_MAX_LENGTH = 2_048;
const DEFAULT_MAXIMUM_ITEMS = 100_000;
const DATE_MAX_LENGTH = 128;

function badResponse(message: string, cause?: unknown): ServiceError {
  return new ServiceError('bad_response', message, cause === undefined ? {} : { cause });
}

const missing = (field: string) => badResponse(`响应字段 ${field} 缺失`);
const wrongType = (field: string) => badResponse(`响应字段 ${field} 类型无效`);
const tooLong = (field: string) => badResponse(`响应字段 ${field} 超出长度限制`);
const badNumber = (field: string) => badResponse(`响应字段 ${field} 数值无效`);

function isAbsent(value: unknown): value is null | undefined {
  return value === null || value === undefined;
}

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function objectValue(value: unknown, message = '服务返回了无效数据'): JsonObject {
  if (!isJsonObject(value)) throw badResponse(message);
  return value;
}

export interface StringOptions {
  readonly maxLength?: number;
  readonly allowEmpty?: boolean;
}

/** A string member, trimmed; empty only with `allowEmpty`. */
export function stringValue(value: unknown, field: string, options: StringOptions = {}): string {
  if (isAbsent(value)) throw missing(field);
  if (typeof value !== 'string') throw wrongType(field);
  const text = value.trim();
  if (text.length === 0 && !options.allowEmpty) throw badResponse(`响应字段 ${field} 为空`);
  if (text.length > (options.maxLength ?? DEFAULT_MAX_LENGTH)) throw tooLong(field);
  return text;
}

/** A string member exactly as sent (not trimmed, may be empty). */
export function rawStringValue(
  value: unknown,
  field: string,
  options: Pick<StringOptions, 'maxLength'> = {},
): string {
  if (isAbsent(value)) throw missing(field);
  if (typeof value !== 'string') throw wrongType(field);
  if (value.length > (options.maxLength ?? DEFAULT_MAX_LENGTH)) throw tooLong(field);
  return value;
}

export interface NumberOptions {
  readonly integer?: boolean;
  readonly minimum?: number;
  readonly maximum?: number;
}

export function numberValue(value: unknown, field: string, options: NumberOptions = {}): number {
  if (isAbsent(value)) throw missing(field);
  if (typeof value !== 'number' || !Number.isFinite(value)) throw badNumber(field);
  if (options.integer && !Number.isInteger(value)) throw badNumber(field);
  if (options.minimum !== undefined && value < options.minimum) throw badNumber(field);
  if (options.maximum !== undefined && value > options.maximum) throw badNumber(field);
  return value;
}

/** A boolean member; with `optional` set, an absent member gives undefined. */
export function booleanValue(value: unknown, field: string): boolean;
export function booleanValue(value: unknown, field: string, optional: true): boolean | undefined;
export function booleanValue(value: unknown, field: string, optional = false): boolean | undefined {
  if (isAbsent(value)) {
    if (optional) return undefined;
    throw missing(field);
  }
  if (typeof value !== 'boolean') throw wrongType(field);
  return value;
}

export function arrayValue(value: unknown, field: string): unknown[] {
  if (!Array.isArray(value)) throw wrongType(field);
  return value;
}

export interface StringArrayOptions {
  /** An absent member gives an empty list instead of failing. */
  readonly optional?: boolean;
  readonly maximumItems?: number;
}

export function stringArrayValue(
  value: unknown,
  field: string,
  options: StringArrayOptions = {},
): string[] {
  if (isAbsent(value)) {
    if (options.optional) return [];
    throw missing(field);
  }
  if (!Array.isArray(value)) throw wrongType(field);
  if (value.length > (options.maximumItems ?? DEFAULT_MAXIMUM_ITEMS)) {
    throw badResponse(`响应字段 ${field} 项目过多`);
  }
  return value.map((item, index) =>
    stringValue(item, `${field}[${index}]`, { maxLength: ARRAY_ITEM_MAX_LENGTH }),
  );
}

/** A date text the platform parser accepts; gives milliseconds since the epoch. */
export function parseIsoDate(value: unknown, field: string): number {
  const text = stringValue(value, field, { maxLength: DATE_MAX_LENGTH });
  const time = Date.parse(text);
  if (Number.isNaN(time)) throw badResponse(`响应字段 ${field} 日期无效`);
  return time;
}

export function parseJson(text: string, message = '服务返回了无效 JSON'): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch (error) {
    throw badResponse(message, error);
  }
}
