/**
 * The shapes of the desktop host's replies that the interface reads. A reply is checked before
 * use; one that does not fit is a ServiceError "bad_response" naming the host facility, never an
 * exception from deep inside a page.
 */
import * as v from 'valibot';

import { ServiceError } from './errors';

/** Bytes from the host; they may come from another script world, so the realm is not checked. */
const bytes = v.custom<ArrayBuffer>(
  (value) => Object.prototype.toString.call(value) === '[object ArrayBuffer]',
);

export const HttpRequestHandle = v.string();

export const HttpResponseHead = v.object({
  // The platform's Response takes 200 to 599 only; the host answers final responses.
  status: v.pipe(v.number(), v.integer(), v.minValue(200), v.maxValue(599)),
  statusText: v.string(),
  headers: v.array(v.tuple([v.string(), v.string()])),
  url: v.string(),
  rid: v.string(),
});
export type HttpResponseHead = v.InferOutput<typeof HttpResponseHead>;

export const HttpBodyChunk = bytes;

export const StoreEntry = v.object({ value: v.unknown(), exists: v.boolean() });

/** `secure_refresh_token_get`: the stored token, or null when there is none. */
export const StoredRefreshToken = v.nullable(v.string());

/** `download_video` and `download_image`: whether the dialog was cancelled, the saved name. */
export const DownloadReply = v.object({ cancelled: v.boolean(), fileName: v.nullable(v.string()) });

export const HOST_REPLY_MESSAGES = {
  http: '桌面端网络组件返回了无效数据',
  store: '桌面端本地存储返回了无效数据',
  credentials: '系统凭据存储返回了无效数据',
  downloads: '桌面端下载组件返回了无效数据',
  updater: '桌面端更新组件返回了无效数据',
} as const;

/** The reply as its schema reads it, else "bad_response" with the facility's message. */
export function hostReply<const Schema extends v.GenericSchema>(
  schema: Schema,
  reply: unknown,
  message: string,
): v.InferOutput<Schema> {
  const result = v.safeParse(schema, reply);
  if (!result.success) throw new ServiceError('bad_response', message, { cause: result.issues });
  return result.output;
}
