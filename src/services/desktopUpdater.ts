/**
 * The desktop host's signed-update service as the interface uses it: ask the release channel for
 * a newer version, download and install it with progress, release the pending update, read the
 * running version and restart into the installed one. The host verifies the package's signature
 * before it installs anything; a failure of any step rejects with the host's own text.
 */
import * as v from 'valibot';

import { invoke, isDesktopBridgePresent, listen } from './hostBridge';
import { HOST_REPLY_MESSAGES, hostReply } from './hostReplies';

export const DESKTOP_UPDATE_CHECK_TIMEOUT_MS = 20_000;
export const DESKTOP_UPDATE_DOWNLOAD_TIMEOUT_MS = 15 * 60 * 1000;

/** The host event that reports the download of one pending update. */
const PROGRESS_EVENT = 'velmo-update-progress';

const PendingUpdate = v.object({
  rid: v.pipe(v.number(), v.integer()),
  currentVersion: v.string(),
  version: v.pipe(v.string(), v.trim(), v.minLength(1)),
  body: v.optional(v.nullable(v.string())),
});

/**
 * A newer version the host has found and holds ready (`rid` names it to the host); `body` holds
 * its release notes.
 */
export interface DesktopUpdate {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly body?: string;
}

const DownloadEvent = v.variant('event', [
  v.object({
    event: v.literal('Started'),
    data: v.object({ contentLength: v.nullable(v.pipe(v.number(), v.minValue(0))) }),
  }),
  v.object({
    event: v.literal('Progress'),
    data: v.object({ chunkLength: v.pipe(v.number(), v.minValue(0)) }),
  }),
  v.object({ event: v.literal('Finished') }),
]);

/** One report of a running download: its start (with the length when known), a chunk, the end. */
export type DesktopUpdateDownloadEvent =
  | { readonly event: 'Started'; readonly contentLength: number | null }
  | { readonly event: 'Progress'; readonly chunkLength: number }
  | { readonly event: 'Finished' };

function downloadEvent(payload: unknown, rid: number): DesktopUpdateDownloadEvent | null {
  if (typeof payload !== 'object' || payload === null) return null;
  if ((payload as { rid?: unknown }).rid !== rid) return null;
  const parsed = v.safeParse(DownloadEvent, payload);
  if (!parsed.success) return null;
  const report = parsed.output;
  if (report.event === 'Started') return { event: 'Started', ...report.data };
  if (report.event === 'Progress') return { event: 'Progress', ...report.data };
  return { event: 'Finished' };
}

/** Whether the page runs inside the desktop host (its bridge marker is present). */
export function isDesktopHostRuntime(): boolean {
  return isDesktopBridgePresent();
}

/** The host's running version inside the host; `fallback` elsewhere or when it cannot say. */
export async function getDesktopVersion(fallback: string): Promise<string> {
  if (!isDesktopHostRuntime()) return fallback;
  try {
    const version = await invoke('plugin:app|version');
    return typeof version === 'string' && version.trim() !== '' ? version.trim() : fallback;
  } catch {
    return fallback;
  }
}

/** Asks the release channel for a newer version: the pending update, or null when there is none. */
export async function findDesktopUpdate(): Promise<DesktopUpdate | null> {
  const reply = await invoke('plugin:updater|check', { timeout: DESKTOP_UPDATE_CHECK_TIMEOUT_MS });
  if (reply === null) return null;
  const { rid, currentVersion, version, body } = hostReply(
    PendingUpdate,
    reply,
    HOST_REPLY_MESSAGES.updater,
  );
  return {
    rid,
    currentVersion,
    version,
    ...(typeof body === 'string' ? { body } : {}),
  };
}

/**
 * Downloads, verifies and installs `update`, reporting its download to `onEvent`. Listens before
 * the call starts, passes on the reports of this update only, and always stops listening.
 */
export async function downloadAndInstallDesktopUpdate(
  update: Pick<DesktopUpdate, 'rid'>,
  onEvent: (event: DesktopUpdateDownloadEvent) => void,
): Promise<void> {
  const unlisten = await listen(PROGRESS_EVENT, (payload) => {
    const event = downloadEvent(payload, update.rid);
    if (event !== null) onEvent(event);
  });
  try {
    await invoke('plugin:updater|download_and_install', {
      rid: update.rid,
      timeout: DESKTOP_UPDATE_DOWNLOAD_TIMEOUT_MS,
    });
  } finally {
    unlisten();
  }
}

/** Releases the host's pending update; a handle the host no longer knows is no failure. */
export async function closeDesktopUpdate(update: Pick<DesktopUpdate, 'rid'>): Promise<void> {
  await invoke('plugin:resources|close', { rid: update.rid }).catch(() => undefined);
}

/** Restarts the client; the new process starts once the current one has wound down. */
export async function relaunchDesktopApp(): Promise<void> {
  await invoke('plugin:process|restart');
}
