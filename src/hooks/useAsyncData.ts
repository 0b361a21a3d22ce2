import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
} from 'react';

import { currentAppSession, subscribeAppSession } from '../services/appAuth';
import {
  ContentAccessError,
  subscribeContentModules,
  type ContentScope,
} from '../services/contentModules';
import {
  aggregateSyncStatus,
  clearSnapshots,
  dropSnapshot,
  installProcessWideSubscriptions,
  moduleVersionsOf,
  normaliseModuleList,
  readSnapshot,
  snapshotGeneration,
  storeSnapshot,
  subscribeSnapshotGeneration,
  type Loader,
} from './asyncDataMemory';
import { principalKey } from './principalKey';

export { resetAsyncDataSnapshots } from './asyncDataMemory';
export type { Loader } from './asyncDataMemory';

export interface AsyncDataState<T> {
  readonly data: T | null;
  readonly error: Error | null;
  readonly loading: boolean;
  readonly refreshing: boolean;
  readonly stale: boolean;
  readonly refreshError: Error | null;
  readonly updateAvailable: boolean;
  readonly retry: () => void;
}

type View<T> = Omit<AsyncDataState<T>, 'retry'> & { readonly context: string };

const LOAD_FAILED = '内容载入失败';
const ACCESS_DENIED = '该内容当前未开放';

const loaderIds = new WeakMap<Loader<unknown>, number>();
let nextLoaderId = 1;

function loaderId(loader: Loader<unknown>): number {
  let id = loaderIds.get(loader);
  if (id === undefined) {
    id = nextLoaderId++;
    loaderIds.set(loader, id);
  }
  return id;
}

function sourceOf(data: unknown): unknown {
  return typeof data === 'object' && data !== null && 'source' in data ? data.source : undefined;
}

const currentPrincipal = () => principalKey(currentAppSession());

/** The first view of a context: its public snapshot when there is one, else an empty load. */
function initialView<T>(
  context: string,
  loader: Loader<T>,
  modules: string,
  scope: ContentScope,
  principal: string,
): View<T> {
  const snapshot = scope === 'public' ? readSnapshot(loader) : undefined;
  const empty = { context, error: null, refreshing: false, updateAvailable: false };
  if (snapshot === undefined || snapshot.modules !== modules || snapshot.principal !== principal) {
    return { ...empty, data: null, loading: true, stale: false, refreshError: null };
  }
  const status = aggregateSyncStatus(modules, scope, snapshot.stale, null);
  return {
    ...empty,
    data: snapshot.data as T,
    loading: false,
    stale: status.stale,
    refreshError: status.error,
  };
}

/**
 * A page's data from `loader`, which reads the listed content modules (comma-separated) in
 * `scope`. Returning to a page shows its public snapshot at once while it refreshes; results of a
 * previous principal, an older request or a reset never show.
 */
export function useAsyncData<T>(
  loader: Loader<T>,
  modules = '',
  scope: ContentScope = 'public',
): AsyncDataState<T> {
  const moduleList = normaliseModuleList(modules);
  const principal = useSyncExternalStore(subscribeAppSession, currentPrincipal, currentPrincipal);
  const generation = useSyncExternalStore(
    subscribeSnapshotGeneration,
    snapshotGeneration,
    snapshotGeneration,
  );
  const context = `${loaderId(loader)}|${moduleList}|${scope}|${principal}`;

  const [held, setHeld] = useState<View<T>>(() =>
    initialView(context, loader, moduleList, scope, principal),
  );
  const view =
    held.context === context ? held : initialView(context, loader, moduleList, scope, principal);
  const viewRef = useRef(view);
  useLayoutEffect(() => {
    viewRef.current = view;
  });

  const [retryCount, setRetryCount] = useState(0);
  const lastRetry = useRef(retryCount);
  const request = useRef(0);
  const mounted = useRef(false);
  const checking = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  /** Applies `change` to the view of this context (or its initial view after a switch). */
  const update = useCallback(
    (change: (view: View<T>) => View<T>) => {
      setHeld((current) =>
        change(
          current.context === context
            ? current
            : initialView(context, loader, moduleList, scope, principal),
        ),
      );
    },
    [context, loader, moduleList, scope, principal],
  );

  const deny = useCallback(
    (error: Error) => {
      request.current += 1;
      dropSnapshot(loader);
      update((current) => ({
        ...current,
        data: null,
        error,
        loading: false,
        refreshing: false,
        stale: false,
        refreshError: null,
        updateAvailable: false,
      }));
    },
    [loader, update],
  );

  // Recomputes stale and refreshError from the modules' status after a module event.
  const resync = useCallback(
    (updateAvailable: boolean) =>
      update((current) => {
        const status = aggregateSyncStatus(moduleList, scope, current.stale, current.refreshError);
        return {
          ...current,
          stale: current.data === null ? false : status.stale,
          refreshError: status.error,
          refreshing: false,
          updateAvailable: current.updateAvailable || updateAvailable,
        };
      }),
    [moduleList, scope, update],
  );

  useEffect(() => {
    installProcessWideSubscriptions();
    const thisRequest = ++request.current;
    const startedInGeneration = snapshotGeneration();
    const versionsAtStart = moduleVersionsOf(scope, moduleList);
    const forced = retryCount !== lastRetry.current;
    lastRetry.current = retryCount;
    const allowed = () =>
      mounted.current &&
      request.current === thisRequest &&
      snapshotGeneration() === startedInGeneration &&
      currentPrincipal() === principal;

    const listed = new Set(moduleList === '' ? [] : moduleList.split(','));
    const stopModules = subscribeContentModules((event) => {
      if (event.scope !== scope || !listed.has(event.module)) return;
      if (event.type === 'access-denied')
        deny(event.error ?? new ContentAccessError(ACCESS_DENIED));
      else resync(event.type === 'updated');
    });
    const stopSessions = subscribeAppSession(() => {
      if (currentPrincipal() === principal) return;
      request.current += 1;
      clearSnapshots();
    });

    const succeed = (data: T) => {
      if (!allowed()) return;
      const source = sourceOf(data);
      const shown = viewRef.current;
      const fallbackStale =
        source === 'stale-cache' || (source === undefined && !forced && shown.stale);
      const status = aggregateSyncStatus(moduleList, scope, fallbackStale, shown.refreshError);
      if (scope === 'public' && moduleVersionsOf(scope, moduleList) === versionsAtStart) {
        storeSnapshot(loader, { data, modules: moduleList, principal, stale: status.stale });
      }
      update((current) => ({
        ...current,
        data,
        error: null,
        loading: false,
        refreshing: false,
        stale: status.stale,
        refreshError: status.error,
      }));
    };
    const fail = (reason: unknown) => {
      if (!allowed()) return;
      const error = reason instanceof Error ? reason : new Error(LOAD_FAILED);
      if (error instanceof ContentAccessError) {
        deny(error);
        return;
      }
      update((current) =>
        current.data === null
          ? { ...current, error, loading: false, refreshing: false }
          : { ...current, stale: true, refreshError: error, loading: false, refreshing: false },
      );
    };
    queueMicrotask(() => {
      if (!allowed()) return;
      update((current) => ({
        ...current,
        loading: current.data === null,
        refreshing: current.data !== null,
        error: null,
        refreshError: null,
        updateAvailable: false,
      }));
      loader({ forceRefresh: forced }).then(succeed, fail);
    });

    return () => {
      stopModules();
      stopSessions();
    };
  }, [loader, retryCount, moduleList, scope, principal, generation, deny, resync, update]);

  // A background check when the window regains focus.
  useEffect(() => {
    const check = () => {
      const shown = viewRef.current;
      if (shown.loading || checking.current || document.hidden) return;
      const thisRequest = request.current;
      const allowed = () =>
        mounted.current && request.current === thisRequest && currentPrincipal() === principal;
      if (!allowed()) return;
      checking.current = true;
      loader({ forceRefresh: false })
        .then(
          (data) => {
            if (!allowed() || scope === 'public' || data === viewRef.current.data) return;
            dropSnapshot(loader);
            const stale = sourceOf(data) === 'stale-cache';
            update((current) => ({
              ...current,
              updateAvailable: true,
              stale: current.stale || stale,
            }));
          },
          (reason: unknown) => {
            if (!allowed()) return;
            if (reason instanceof ContentAccessError) {
              deny(reason);
              return;
            }
            const error = reason instanceof Error ? reason : new Error(LOAD_FAILED);
            update((current) =>
              current.data === null ? current : { ...current, stale: true, refreshError: error },
            );
          },
        )
        .finally(() => {
          checking.current = false;
        });
    };
    addEventListener('focus', check);
    return () => removeEventListener('focus', check);
  }, [loader, scope, principal, deny, update]);

  const retry = useCallback(() => setRetryCount((count) => count + 1), []);
  const { data, error, loading, refreshing, stale, refreshError, updateAvailable } = view;
  return { data, error, loading, refreshing, stale, refreshError, updateAvailable, retry };
}
