/**
 * The modal prompt of a new client version: what is offered, the download and installation as
 * they run, and the way on (update, retry, restart) or out (later). While it is open the rest of
 * the interface is inert and keys stay inside it.
 */
import { ArrowRight, LoaderCircle, ShieldCheck } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useRef } from 'react';
import { createPortal } from 'react-dom';

import {
  canDismissPrompt,
  canPostpone,
  isBusyPhase,
  promptCopy,
  versionTag,
  type DesktopUpdatePhase,
} from '../services/desktopUpdateStatus';
import '../styles/update.css';

/** The element the interface is mounted in; inert while the prompt is open. */
const APP_ROOT_ID = 'root';

const FOCUSABLE = 'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

const DEFAULT_NOTES = '包含体验优化、稳定性改进与必要的安全更新。';

export interface DesktopUpdatePromptProps {
  readonly phase: DesktopUpdatePhase;
  readonly currentVersion: string;
  readonly availableVersion: string;
  readonly releaseNotes?: string;
  readonly progress?: number;
  readonly errorMessage?: string;
  readonly onDismiss: () => void;
  readonly onConfirm: () => void;
}

function enabledFocusables(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => !(element as HTMLButtonElement).disabled,
  );
}

/** Moves focus to the next (or previous) enabled control of the dialog, round the ends. */
function cycleFocus(dialog: HTMLElement, backwards: boolean): void {
  const focusables = enabledFocusables(dialog);
  if (focusables.length === 0) {
    dialog.focus();
    return;
  }
  const index = focusables.indexOf(document.activeElement as HTMLElement);
  let next: number;
  if (index < 0) next = backwards ? focusables.length - 1 : 0;
  else next = (index + (backwards ? -1 : 1) + focusables.length) % focusables.length;
  focusables[next].focus();
}

/** Makes the application root inert while the prompt is open and gives focus back afterwards. */
function useModalFocus(
  dialog: React.RefObject<HTMLDivElement | null>,
  primary: React.RefObject<HTMLButtonElement | null>,
) {
  useLayoutEffect(() => {
    const previousFocus = document.activeElement as HTMLElement | null;
    const root = document.getElementById(APP_ROOT_ID);
    const makeInert = root !== null && !root.hasAttribute('inert');
    if (makeInert) root.setAttribute('inert', '');
    primary.current?.focus();
    // A disabled primary button (the prompt opened while busy) cannot hold focus.
    if (document.activeElement !== primary.current) dialog.current?.focus();
    return () => {
      if (makeInert) root.removeAttribute('inert');
      if (previousFocus?.isConnected) previousFocus.focus();
    };
  }, [dialog, primary]);
}

export function DesktopUpdatePrompt({
  phase,
  currentVersion,
  availableVersion,
  releaseNotes,
  progress,
  errorMessage,
  onDismiss,
  onConfirm,
}: DesktopUpdatePromptProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const ids = useId();
  const busy = isBusyPhase(phase);
  const dismissable = canDismissPrompt(phase);
  const { detail, primaryLabel } = promptCopy(phase, progress);

  useModalFocus(dialog, primary);

  // Keys go no further than the prompt; Escape and Tab act inside it.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      event.stopPropagation();
      const element = dialog.current;
      if (element === null) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        if (dismissable) onDismiss();
      } else if (event.key === 'Tab') {
        event.preventDefault();
        cycleFocus(element, event.shiftKey);
      }
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [dismissable, onDismiss]);

  // Focus follows the work: the dialog while it runs, the primary button when it is done.
  const wasBusy = useRef(busy);
  useEffect(() => {
    if (wasBusy.current === busy) return;
    wasBusy.current = busy;
    if (busy) dialog.current?.focus();
    else primary.current?.focus();
  }, [busy]);

  const progressKnown = progress !== undefined;
  const percent = progressKnown ? Math.round(progress) : undefined;

  return createPortal(
    <div className="update-prompt-backdrop">
      <div
        ref={dialog}
        className="update-prompt"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${ids}-title`}
        aria-describedby={`${ids}-summary`}
        tabIndex={-1}
      >
        <aside className="update-prompt__rail" aria-hidden="true">
          <span className="update-prompt__rail-label">版本更新</span>
          <span className="update-prompt__rail-version">{versionTag(availableVersion)}</span>
          <span className="update-prompt__rail-bar" />
        </aside>

        <div className="update-prompt__main">
          <header className="update-prompt__heading">
            <span className="update-prompt__shield" aria-hidden="true">
              <ShieldCheck size={22} />
            </span>
            <div>
              <p className="update-prompt__kicker">安全签名更新</p>
              <h2 className="update-prompt__title" id={`${ids}-title`}>
                发现新版本 {availableVersion}
              </h2>
            </div>
          </header>

          <p className="update-prompt__summary" id={`${ids}-summary`}>
            建议现在更新，以获得最新功能与稳定性改进。下载完成后，应用会自动安装并重新启动。
          </p>

          <div className="update-prompt__route" role="group" aria-label="版本变化">
            <div className="update-prompt__version">
              <span>当前版本</span>
              <strong>{versionTag(currentVersion)}</strong>
            </div>
            <ArrowRight className="update-prompt__arrow" size={18} aria-hidden="true" />
            <div className="update-prompt__version update-prompt__version--next">
              <span>最新版本</span>
              <strong>{versionTag(availableVersion)}</strong>
            </div>
          </div>

          <div className="update-prompt__notes">
            <h3 id={`${ids}-notes`}>本次更新</h3>
            <div
              className="update-prompt__notes-body"
              role="region"
              aria-labelledby={`${ids}-notes`}
              tabIndex={0}
            >
              {releaseNotes ?? DEFAULT_NOTES}
            </div>
          </div>

          {(progressKnown || busy) && (
            <div className="update-prompt__progress" aria-live="polite">
              <div className="update-prompt__progress-text">
                <span>{detail}</span>
                {percent !== undefined && <span>{percent}%</span>}
              </div>
              <div
                className={
                  progressKnown
                    ? 'update-prompt__bar'
                    : 'update-prompt__bar update-prompt__bar--sweeping'
                }
                role="progressbar"
                aria-label="更新进度"
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={percent}
              >
                <span style={progressKnown ? { width: `${progress}%` } : undefined} />
              </div>
            </div>
          )}

          {errorMessage && (
            <p className="update-prompt__error" role="alert">
              {errorMessage}
            </p>
          )}

          <footer className="update-prompt__actions">
            <button
              type="button"
              className="update-prompt__button"
              disabled={!canPostpone(phase)}
              onClick={onDismiss}
            >
              {phase === 'restartRequired' ? '稍后重启' : '稍后提醒'}
            </button>
            <button
              ref={primary}
              type="button"
              className="update-prompt__button update-prompt__button--primary"
              disabled={busy}
              onClick={onConfirm}
            >
              {busy && <LoaderCircle className="spin" size={16} aria-hidden="true" />}
              {primaryLabel}
            </button>
          </footer>
        </div>
      </div>
    </div>,
    document.body,
  );
}
