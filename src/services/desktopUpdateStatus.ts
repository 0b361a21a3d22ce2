/**
 * The pure rules of the client's self-update as the interface shows it: the phases, the status
 * line and its tone, the labels of the prompt and of the profile page, the download's progress
 * arithmetic and the quiet period after the release channel had nothing new.
 */
import type { DesktopUpdateDownloadEvent } from './desktopUpdater';

export type DesktopUpdatePhase =
  | 'idle'
  | 'checking'
  | 'latest'
  | 'available'
  | 'downloading'
  | 'installing'
  | 'restarting'
  | 'restartRequired'
  | 'error'
  | 'preview';

export type DesktopUpdateTone = 'neutral' | 'success' | 'error';

/** How long a no-update answer keeps the automatic check away. */
export const DESKTOP_UPDATE_NO_UPDATE_INTERVAL_MS = 24 * 60 * 60 * 1000;

const RELEASE_NOTES_LIMIT = 4000;

export const CHECK_FAILED_MESSAGE = '暂时无法连接更新服务，请稍后重试';
export const INSTALL_FAILED_MESSAGE = '更新未完成，请检查网络后重试';
export const RESTART_FAILED_MESSAGE = '更新已安装，请关闭并重新打开应用';

/** Phases in which an operation runs and nothing else may start. */
export function isBusyPhase(phase: DesktopUpdatePhase): boolean {
  return (
    phase === 'checking' ||
    phase === 'downloading' ||
    phase === 'installing' ||
    phase === 'restarting'
  );
}

/** Whether the prompt may go away: never while the update is being fetched, installed or applied. */
export function canDismissPrompt(phase: DesktopUpdatePhase): boolean {
  return phase !== 'downloading' && phase !== 'installing' && phase !== 'restarting';
}

/** Whether the prompt's secondary button ("稍后提醒" or "稍后重启") is offered. */
export function canPostpone(phase: DesktopUpdatePhase): boolean {
  return phase === 'available' || phase === 'error' || phase === 'restartRequired';
}

/** A version as shown to the user: "v" and the version, however many "v"s it came with. */
export function versionTag(version: string): string {
  return `v${version.trim().replace(/^v+/i, '')}`;
}

const downloadingText = (progress: number | undefined) =>
  progress === undefined ? '正在下载更新' : `正在下载更新 ${Math.round(progress)}%`;

export interface DesktopUpdateFacts {
  readonly availableVersion?: string;
  readonly progress?: number;
  readonly errorMessage?: string;
}

/** The status line of a phase, as the profile page shows it, and its tone. */
export function updateStatus(
  phase: DesktopUpdatePhase,
  facts: DesktopUpdateFacts,
): { readonly text: string; readonly tone: DesktopUpdateTone } {
  switch (phase) {
    case 'idle':
      return { text: '启动后自动检查', tone: 'neutral' };
    case 'checking':
      return { text: '正在检查', tone: 'neutral' };
    case 'latest':
      return { text: '当前已是最新版本', tone: 'success' };
    case 'available':
      return { text: `发现新版本 ${facts.availableVersion?.trim() ?? ''}`, tone: 'success' };
    case 'downloading':
      return { text: downloadingText(facts.progress), tone: 'neutral' };
    case 'installing':
      return { text: '正在完成安装', tone: 'neutral' };
    case 'restarting':
      return { text: '更新已安装，正在重新启动', tone: 'success' };
    case 'restartRequired':
      return { text: '更新已安装，请重新启动', tone: 'success' };
    case 'error':
      return { text: facts.errorMessage || '暂时无法连接更新服务', tone: 'error' };
    case 'preview':
      return { text: '网页预览模式不检查客户端更新', tone: 'neutral' };
  }
}

/** The label of the action that takes a known update further. */
export function updateActionLabel(phase: DesktopUpdatePhase, hasUpdate: boolean): string {
  if (phase === 'restartRequired') return '重新启动';
  if (phase === 'error' && hasUpdate) return '重新尝试';
  return '立即更新';
}

/** The prompt's progress line and primary button label in a phase. */
export function promptCopy(
  phase: DesktopUpdatePhase,
  progress: number | undefined,
): { readonly detail: string; readonly primaryLabel: string } {
  switch (phase) {
    case 'downloading':
      return { detail: downloadingText(progress), primaryLabel: '正在下载' };
    case 'installing':
      return { detail: '正在完成安装', primaryLabel: '正在安装' };
    case 'restarting':
      return { detail: '更新已安装，正在重新启动', primaryLabel: '正在重启' };
    case 'restartRequired':
      return { detail: '更新已安装，请重新启动应用', primaryLabel: '重新启动' };
    case 'error':
      return { detail: '更新未完成', primaryLabel: '重新尝试' };
    default:
      return { detail: '正式版本已准备就绪', primaryLabel: '立即更新' };
  }
}

/** Release notes as shown: trimmed, the first 4000 characters, none when empty. */
export function releaseNotes(text: string | undefined): string | undefined {
  const trimmed = text?.trim() ?? '';
  if (trimmed === '') return undefined;
  // Counted in code points, so a cut never splits a character in two.
  const characters = Array.from(trimmed);
  return characters.length > RELEASE_NOTES_LIMIT
    ? characters.slice(0, RELEASE_NOTES_LIMIT).join('')
    : trimmed;
}

/**
 * Whether the stored time of the last no-update answer lies less than the quiet period back. A
 * text that is no positive number counts as no record, and so does a time ahead of the clock: a
 * clock that was wrong once must not silence the check for longer than the quiet period.
 */
export function noUpdateRecordedRecently(stored: string | null, now: number): boolean {
  if (stored === null) return false;
  const recordedAt = Number(stored);
  if (!Number.isFinite(recordedAt) || recordedAt <= 0) return false;
  const age = now - recordedAt;
  return age >= 0 && age < DESKTOP_UPDATE_NO_UPDATE_INTERVAL_MS;
}

/** The running count of a download: its announced length (0 when unknown) and the bytes so far. */
export interface DownloadTally {
  readonly total: number;
  readonly received: number;
  /** 0 to 100, or undefined while the length is unknown. */
  readonly progress: number | undefined;
}

export const EMPTY_TALLY: DownloadTally = { total: 0, received: 0, progress: undefined };

/** The tally after one report of the host's download. */
export function tallyDownload(
  tally: DownloadTally,
  report: DesktopUpdateDownloadEvent,
): DownloadTally {
  switch (report.event) {
    case 'Started': {
      const total = report.contentLength ?? 0;
      return { total, received: 0, progress: total > 0 ? 0 : undefined };
    }
    case 'Progress': {
      const received = tally.received + report.chunkLength;
      const progress =
        tally.total > 0 ? Math.min(100, (received / tally.total) * 100) : tally.progress;
      return { total: tally.total, received, progress };
    }
    case 'Finished':
      return { ...tally, progress: 100 };
  }
}
