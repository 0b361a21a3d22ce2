/**
 * The client's self-update, application-wide: one automatic check a little after start (unless
 * the release channel had nothing new within the last day), manual checks from the profile page,
 * the prompt of a new version, and the download, installation and restart, one operation at a
 * time. Outside the desktop host there is nothing to update.
 */
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';

import { version as PACKAGE_VERSION } from '../../package.json';
import { DesktopUpdatePrompt } from '../components/DesktopUpdatePrompt';
import {
  closeDesktopUpdate,
  downloadAndInstallDesktopUpdate,
  findDesktopUpdate,
  getDesktopVersion,
  isDesktopHostRuntime,
  relaunchDesktopApp,
  type DesktopUpdate,
} from '../services/desktopUpdater';
import {
  CHECK_FAILED_MESSAGE,
  canDismissPrompt,
  EMPTY_TALLY,
  INSTALL_FAILED_MESSAGE,
  isBusyPhase,
  noUpdateRecordedRecently,
  releaseNotes,
  RESTART_FAILED_MESSAGE,
  tallyDownload,
  updateActionLabel,
  updateStatus,
  type DesktopUpdatePhase,
  type DesktopUpdateTone,
} from '../services/desktopUpdateStatus';

export const DESKTOP_UPDATE_AUTO_DELAY_MS = 8000;
export const DESKTOP_UPDATE_LAST_NO_UPDATE_KEY = 'velmo.desktop.update.last-no-update-at';

export type DesktopUpdateSource = 'automatic' | 'manual';

export interface DesktopUpdateContextValue {
  readonly actionLabel: string;
  readonly availableVersion?: string;
  checkForUpdates(source?: DesktopUpdateSource): Promise<void>;
  readonly currentVersion: string;
  readonly hasUpdate: boolean;
  installUpdate(): Promise<void>;
  readonly busy: boolean;
  readonly phase: DesktopUpdatePhase;
  readonly progress?: number;
  readonly statusText: string;
  readonly statusTone: DesktopUpdateTone;
}

interface UpdateState {
  readonly phase: DesktopUpdatePhase;
  readonly currentVersion: string;
  readonly availableVersion?: string;
  readonly releaseNotes?: string;
  readonly progress?: number;
  readonly errorMessage?: string;
  readonly promptOpen: boolean;
}

const INITIAL_STATE: UpdateState = {
  phase: 'idle',
  currentVersion: PACKAGE_VERSION,
  promptOpen: false,
};

const DesktopUpdateContext = createContext<DesktopUpdateContextValue | null>(null);

const isDocumentFullscreen = () => Boolean(document.fullscreenElement);

// Storage errors (storage switched off, quota) only cost the quiet period.
function readNoUpdateRecord(): string | null {
  try {
    return localStorage.getItem(DESKTOP_UPDATE_LAST_NO_UPDATE_KEY);
  } catch {
    return null;
  }
}

function writeNoUpdateRecord(time: number | null): void {
  try {
    if (time === null) localStorage.removeItem(DESKTOP_UPDATE_LAST_NO_UPDATE_KEY);
    else localStorage.setItem(DESKTOP_UPDATE_LAST_NO_UPDATE_KEY, String(time));
  } catch {
    // See readNoUpdateRecord.
  }
}

export function DesktopUpdateProvider({ children }: { readonly children: ReactNode }) {
  const [state, setState] = useState<UpdateState>(INITIAL_STATE);
  // The same state for the operations, which read it between awaits.
  const current = useRef(state);
  const alive = useRef(false);
  const pendingUpdate = useRef<DesktopUpdate | null>(null);
  const running = useRef<Promise<void> | null>(null);
  const autoCheckAttempted = useRef(false);
  const deferredByFullscreen = useRef(false);

  const change = useCallback((patch: Partial<UpdateState>) => {
    current.current = { ...current.current, ...patch };
    setState(current.current);
  }, []);

  const presentPrompt = useCallback(() => {
    deferredByFullscreen.current = isDocumentFullscreen();
    change({ promptOpen: !deferredByFullscreen.current });
  }, [change]);

  const holdUpdate = useCallback((update: DesktopUpdate | null) => {
    const previous = pendingUpdate.current;
    if (previous !== null && previous.rid !== update?.rid) void closeDesktopUpdate(previous);
    pendingUpdate.current = update;
  }, []);

  /** Runs `work` as the one operation; a request while one runs gets the running one. */
  const runExclusive = useCallback((work: () => Promise<void>): Promise<void> => {
    if (running.current !== null) return running.current;
    const operation = work().finally(() => {
      if (running.current === operation) running.current = null;
    });
    running.current = operation;
    return operation;
  }, []);

  const restart = useCallback(async () => {
    try {
      await relaunchDesktopApp();
    } catch {
      if (alive.current) change({ phase: 'restartRequired', errorMessage: RESTART_FAILED_MESSAGE });
    }
  }, [change]);

  const check = useCallback(async () => {
    change({ phase: 'checking', progress: undefined, errorMessage: undefined });
    let update: DesktopUpdate | null;
    try {
      update = await findDesktopUpdate();
    } catch {
      if (!alive.current) return;
      deferredByFullscreen.current = false;
      change({ phase: 'error', errorMessage: CHECK_FAILED_MESSAGE, promptOpen: false });
      return;
    }
    if (!alive.current) {
      if (update !== null) void closeDesktopUpdate(update);
      return;
    }
    holdUpdate(update);
    if (update === null) {
      deferredByFullscreen.current = false;
      change({
        availableVersion: undefined,
        releaseNotes: undefined,
        promptOpen: false,
        phase: 'latest',
      });
      writeNoUpdateRecord(Date.now());
      return;
    }
    writeNoUpdateRecord(null);
    change({
      availableVersion: update.version.trim(),
      releaseNotes: releaseNotes(update.body),
      phase: 'available',
    });
    presentPrompt();
  }, [change, holdUpdate, presentPrompt]);

  const install = useCallback(
    async (update: DesktopUpdate) => {
      change({ phase: 'downloading', progress: undefined, errorMessage: undefined });
      let tally = EMPTY_TALLY;
      try {
        await downloadAndInstallDesktopUpdate(update, (report) => {
          if (!alive.current) return;
          tally = tallyDownload(tally, report);
          change(
            report.event === 'Finished'
              ? { progress: tally.progress, phase: 'installing' }
              : { progress: tally.progress },
          );
        });
      } catch {
        if (alive.current) {
          change({ phase: 'error', progress: undefined, errorMessage: INSTALL_FAILED_MESSAGE });
        }
        return;
      }
      if (!alive.current) return;
      holdUpdate(null);
      change({ progress: 100, phase: 'restarting' });
      await restart();
    },
    [change, holdUpdate, restart],
  );

  const checkForUpdates = useCallback(
    (source: DesktopUpdateSource = 'manual'): Promise<void> => {
      if (source === 'manual') autoCheckAttempted.current = true;
      if (!isDesktopHostRuntime()) {
        if (source === 'manual') change({ phase: 'preview' });
        return Promise.resolve();
      }
      return runExclusive(check);
    },
    [change, check, runExclusive],
  );

  const installUpdate = useCallback((): Promise<void> => {
    if (running.current !== null) return running.current;
    if (current.current.phase === 'restartRequired') {
      return runExclusive(async () => {
        change({ phase: 'restarting', errorMessage: undefined });
        await restart();
      });
    }
    const update = pendingUpdate.current;
    if (update === null) return Promise.resolve();
    presentPrompt();
    return runExclusive(() => install(update));
  }, [change, install, presentPrompt, restart, runExclusive]);

  const dismissPrompt = useCallback(() => {
    if (!canDismissPrompt(current.current.phase)) return;
    deferredByFullscreen.current = false;
    change({ promptOpen: false });
  }, [change]);

  // Alive from mount to unmount; the pending update is released on the way out.
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      holdUpdate(null);
    };
  }, [holdUpdate]);

  useEffect(() => {
    if (!isDesktopHostRuntime()) return;
    void getDesktopVersion(PACKAGE_VERSION).then((version) => {
      if (alive.current) change({ currentVersion: version });
    });
  }, [change]);

  useEffect(() => {
    if (!isDesktopHostRuntime()) return undefined;
    if (noUpdateRecordedRecently(readNoUpdateRecord(), Date.now())) return undefined;
    const timer = setTimeout(() => {
      if (autoCheckAttempted.current) return;
      autoCheckAttempted.current = true;
      void checkForUpdates('automatic');
    }, DESKTOP_UPDATE_AUTO_DELAY_MS);
    return () => clearTimeout(timer);
  }, [checkForUpdates]);

  // The prompt waits while the document is full screen (a presentation to a customer).
  useEffect(() => {
    const onFullscreenChange = () => {
      if (isDocumentFullscreen()) {
        if (!current.current.promptOpen) return;
        deferredByFullscreen.current = true;
        change({ promptOpen: false });
      } else if (deferredByFullscreen.current && current.current.availableVersion) {
        presentPrompt();
      }
    };
    document.addEventListener('fullscreenchange', onFullscreenChange);
    return () => document.removeEventListener('fullscreenchange', onFullscreenChange);
  }, [change, presentPrompt]);

  const value = useMemo((): DesktopUpdateContextValue => {
    const hasUpdate = state.availableVersion !== undefined;
    const status = updateStatus(state.phase, state);
    return {
      actionLabel: updateActionLabel(state.phase, hasUpdate),
      availableVersion: state.availableVersion,
      checkForUpdates,
      currentVersion: state.currentVersion,
      hasUpdate,
      installUpdate,
      busy: isBusyPhase(state.phase),
      phase: state.phase,
      progress: state.progress,
      statusText: status.text,
      statusTone: status.tone,
    };
  }, [state, checkForUpdates, installUpdate]);

  return (
    <DesktopUpdateContext.Provider value={value}>
      {children}
      {state.promptOpen && state.availableVersion !== undefined && (
        <DesktopUpdatePrompt
          phase={state.phase}
          currentVersion={state.currentVersion}
          availableVersion={state.availableVersion}
          releaseNotes={state.releaseNotes}
          progress={state.progress}
          errorMessage={state.errorMessage}
          onDismiss={dismissPrompt}
          onConfirm={() => void installUpdate()}
        />
      )}
    </DesktopUpdateContext.Provider>
  );
}

export function useDesktopUpdate(): DesktopUpdateContextValue {
  const value = useContext(DesktopUpdateContext);
  if (value === null) throw new Error('useDesktopUpdate must be used inside DesktopUpdateProvider');
  return value;
}
