import { currentAppSession, subscribeAppSession } from '../services/appAuth';
import {
  subscribeContentModules,
  type ContentModuleEvent,
  type ContentScope,
} from '../services/contentModules';
import { principalKey } from './principalKey';

/**
 * The process-wide memory behind `useAsyncData`: the last public view model per loader, the
 * version and sync status of every content module, and the generation that a change of principal
 * or a reset raises. Member content never enters it.
 */
export const MAX_SNAPSHOTS = 32;

export type Loader<T> = (options?: { forceRefresh?: boolean }) => Promise<T>;

export interface Snapshot {
  readonly data: unknown;
  readonly modules: string;
  readonly principal: string;
  readonly stale: boolean;
}

export interface SyncStatus {
  readonly stale: boolean;
  readonly error: Error | null;
}

const snapshots = new Map<Loader<unknown>, Snapshot>();
const moduleVersions = new Map<string, number>();
const syncStatus = new Map<string, SyncStatus>();
const generationListeners = new Set<() => void>();
let generation = 0;
let knownPrincipal: string | null = null;
let unsubscribeProcessWide: (() => void) | null = null;

const NOT_SYNCHRONISED = '暂未同步';

/** Trimmed, without empty keys or duplicates, sorted, joined with ",". */
export function normaliseModuleList(modules: string): string {
  const keys = modules
    .split(',')
    .map((key) => key.trim())
    .filter((key) => key !== '');
  return [...new Set(keys)].sort().join(',');
}

const moduleKeys = (modules: string) => (modules === '' ? [] : modules.split(','));
const statusKey = (scope: ContentScope, module: string) => `${scope}:${module}`;

/**
 * The sync status of a module list. One module that validated never clears a stale state the
 * list inherited (the fallback) while another module of the list has no status yet.
 */
export function aggregateSyncStatus(
  modules: string,
  scope: ContentScope,
  fallbackStale: boolean,
  fallbackError: Error | null,
): SyncStatus {
  const statuses = moduleKeys(modules).map((module) => syncStatus.get(statusKey(scope, module)));
  const staleOne = statuses.find((status) => status?.stale);
  if (staleOne !== undefined) return staleOne;
  const incomplete = statuses.length === 0 || statuses.some((status) => status === undefined);
  return incomplete && fallbackStale
    ? { stale: true, error: fallbackError }
    : { stale: false, error: null };
}

export function moduleVersion(scope: ContentScope, module: string): number {
  return moduleVersions.get(statusKey(scope, module)) ?? 0;
}

export function moduleVersionsOf(scope: ContentScope, modules: string): string {
  return moduleKeys(modules)
    .map((module) => moduleVersion(scope, module))
    .join(',');
}

export function readSnapshot(loader: Loader<unknown>): Snapshot | undefined {
  return snapshots.get(loader);
}

export function storeSnapshot(loader: Loader<unknown>, snapshot: Snapshot): void {
  snapshots.delete(loader);
  snapshots.set(loader, snapshot);
  while (snapshots.size > MAX_SNAPSHOTS) {
    snapshots.delete(snapshots.keys().next().value as Loader<unknown>);
  }
}

export function dropSnapshot(loader: Loader<unknown>): void {
  snapshots.delete(loader);
}

export function clearSnapshots(): void {
  snapshots.clear();
}

export function snapshotGeneration(): number {
  return generation;
}

export function subscribeSnapshotGeneration(listener: () => void): () => void {
  generationListeners.add(listener);
  return () => generationListeners.delete(listener);
}

function raiseGeneration(): void {
  generation += 1;
  for (const listener of [...generationListeners]) listener();
}

function includesModule(snapshot: Snapshot, module: string): boolean {
  return moduleKeys(snapshot.modules).includes(module);
}

function recordModuleEvent(event: ContentModuleEvent): void {
  const key = statusKey(event.scope, event.module);
  switch (event.type) {
    case 'refresh-error':
      syncStatus.set(key, { stale: true, error: event.error ?? new Error(NOT_SYNCHRONISED) });
      break;
    case 'validated':
    case 'updated':
      syncStatus.set(key, { stale: false, error: null });
      break;
    case 'access-denied':
      syncStatus.delete(key);
      break;
  }
  if (event.type === 'updated' || event.type === 'access-denied') {
    moduleVersions.set(key, moduleVersion(event.scope, event.module) + 1);
    if (event.scope !== 'public') return;
    for (const [loader, snapshot] of [...snapshots]) {
      if (includesModule(snapshot, event.module)) snapshots.delete(loader);
    }
    return;
  }
  if (event.scope !== 'public') return;
  for (const [loader, snapshot] of snapshots) {
    if (!includesModule(snapshot, event.module)) continue;
    const { stale } = aggregateSyncStatus(snapshot.modules, 'public', snapshot.stale, null);
    snapshots.set(loader, { ...snapshot, stale });
  }
}

function followPrincipal(): void {
  const principal = principalKey(currentAppSession());
  if (principal === knownPrincipal) return;
  knownPrincipal = principal;
  snapshots.clear();
  syncStatus.clear();
  raiseGeneration();
}

/**
 * Installed by the first mounted loader and kept while routes change, so sign-outs and background
 * updates reach the memory even when no page listens.
 */
export function installProcessWideSubscriptions(): void {
  if (unsubscribeProcessWide !== null) return;
  knownPrincipal ??= principalKey(currentAppSession());
  const stopModules = subscribeContentModules(recordModuleEvent);
  const stopSessions = subscribeAppSession(followPrincipal);
  unsubscribeProcessWide = () => {
    stopModules();
    stopSessions();
  };
}

export function resetAsyncDataSnapshots(): void {
  snapshots.clear();
  moduleVersions.clear();
  syncStatus.clear();
  knownPrincipal = null;
  unsubscribeProcessWide?.();
  unsubscribeProcessWide = null;
  raiseGeneration();
}
