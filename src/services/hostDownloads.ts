/**
 * What the video and picture downloads share on the interface's side: the download id, the name
 * parts proposed to the host, and one host download with its progress events. The host checks
 * and sanitises everything again; these rules only make a good proposal.
 */
import * as v from 'valibot';

import { invoke, listen } from './hostBridge';
import { DownloadReply, HOST_REPLY_MESSAGES, hostReply } from './hostReplies';

export interface HostDownloadProgress {
  readonly downloadedBytes: number;
  readonly totalBytes?: number;
  readonly percentage?: number;
}

export interface HostDownloadResult {
  readonly cancelled: boolean;
  readonly fileName?: string;
}

const ProgressEvent = v.object({
  downloadId: v.string(),
  downloadedBytes: v.number(),
  totalBytes: v.nullable(v.number()),
  percentage: v.nullable(v.number()),
});

/** "video_1700000000000_<32 hex digits>": the prefix, the time and a random part. */
export function newDownloadId(prefix: 'video' | 'image'): string {
  const random =
    typeof globalThis.crypto?.randomUUID === 'function'
      ? globalThis.crypto.randomUUID().replaceAll('-', '')
      : Math.random().toString(36).slice(2);
  return `${prefix}_${Date.now()}_${random}`;
}

/**
 * A part of a proposed file name: NFKC, without the characters file systems reserve and the C0
 * controls, without a trailing run of dots and spaces, trimmed, at most `limit` UTF-16 units.
 */
export function fileNamePart(text: string, limit: number): string {
  return text
    .normalize('NFKC')
    .replace(/[\\/:*?"<>|]/gu, '')
    .replace(/\p{Cc}/gu, (control) => (control.charCodeAt(0) < 0x20 ? '' : control))
    .replace(/[. ]+$/u, '')
    .trim()
    .slice(0, limit);
}

/** The path's text after its last dot, lower-cased, when it is one of `allowed`. */
export function allowedExtension(url: URL, allowed: readonly string[]): string | null {
  const dot = url.pathname.lastIndexOf('.');
  const extension = dot < 0 ? '' : url.pathname.slice(dot + 1).toLowerCase();
  return allowed.includes(extension) ? extension : null;
}

/**
 * Runs one host download: listens to `event` before invoking `command`, forwards the reports of
 * this download only, and always stops listening. A host failure rejects with the host's message
 * text itself.
 */
export async function runHostDownload(
  command: 'download_video' | 'download_image',
  event: string,
  args: { readonly downloadId: string } & Record<string, string>,
  onProgress?: (progress: HostDownloadProgress) => void,
): Promise<HostDownloadResult> {
  const unlisten = await listen(event, (payload) => {
    const parsed = v.safeParse(ProgressEvent, payload);
    if (!parsed.success || parsed.output.downloadId !== args.downloadId) return;
    const { downloadedBytes, totalBytes, percentage } = parsed.output;
    onProgress?.({
      downloadedBytes,
      ...(totalBytes === null ? {} : { totalBytes }),
      ...(percentage === null ? {} : { percentage }),
    });
  });
  try {
    const reply = hostReply(
      DownloadReply,
      await invoke(command, args),
      HOST_REPLY_MESSAGES.downloads,
    );
    return reply.fileName === null
      ? { cancelled: reply.cancelled }
      : { cancelled: reply.cancelled, fileName: reply.fileName };
  } finally {
    unlisten();
  }
}
