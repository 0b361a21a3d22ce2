import { useCallback, useSyncExternalStore } from 'react';

import { currentAppSession, subscribeAppSession } from '../services/appAuth';
import { principalKey } from './principalKey';

/**
 * Page memory: light choices (filters, queries, selection ids) and scroll offsets that survive
 * leaving a page and coming back. It belongs to the signed-in principal: every change of principal
 * (also a sign-out followed by a sign-in as the same user) raises the generation and empties it.
 */
export const MAX_PAGE_VALUES = 120;
export const MAX_SCROLL_POSITIONS = 180;

interface StoredValue {
  readonly value: unknown;
  readonly generation: number;
}

const values = new Map<string, StoredValue>();
const scrollPositions = new Map<string, number>();
const listeners = new Set<() => void>();
let generation = 0;
let boundPrincipal: string | null = null;
let watchingSessions = false;

function notify(): void {
  for (const listener of [...listeners]) listener();
}

/** Stores `key` at the newest end, evicting the oldest key beyond `limit`. */
function storeNewest<T>(map: Map<string, T>, key: string, value: T, limit: number): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > limit) {
    const oldest = map.keys().next().value as string;
    map.delete(oldest);
  }
}

function forgetEverything(): void {
  generation += 1;
  values.clear();
  scrollPositions.clear();
  notify();
}

/** Makes sure the memory belongs to the current principal; empties it on a change. */
function bindToPrincipal(): void {
  if (!watchingSessions) {
    watchingSessions = true;
    // Each change is compared on its own, so sign-out then sign-in as the same user clears too.
    subscribeAppSession(() => bindToPrincipal());
  }
  const principal = principalKey(currentAppSession());
  if (boundPrincipal === null) {
    boundPrincipal = principal;
  } else if (principal !== boundPrincipal) {
    boundPrincipal = principal;
    forgetEverything();
  }
}

export function pageMemoryGeneration(): number {
  bindToPrincipal();
  return generation;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function usePageMemoryGeneration(): number {
  return useSyncExternalStore(subscribe, pageMemoryGeneration, pageMemoryGeneration);
}

export function clearPageMemory(): void {
  bindToPrincipal();
  forgetEverything();
}

export function readPageScrollPosition(key: string): number | undefined {
  bindToPrincipal();
  return scrollPositions.get(key);
}

/** Ignored when the memory moved on since `expectedGeneration` or the offset is not finite. */
export function savePageScrollPosition(
  key: string,
  offset: number,
  expectedGeneration: number,
): void {
  bindToPrincipal();
  if (expectedGeneration !== generation || !Number.isFinite(offset)) return;
  storeNewest(scrollPositions, key, Math.max(0, offset), MAX_SCROLL_POSITIONS);
}

function readValue<T>(key: string, initial: T | (() => T)): StoredValue {
  bindToPrincipal();
  const stored = values.get(key);
  if (stored !== undefined) return stored;
  const value = typeof initial === 'function' ? (initial as () => T)() : initial;
  const created = { value, generation };
  storeNewest(values, key, created, MAX_PAGE_VALUES);
  return created;
}

/** Writes unless the caller read its value in an older generation (a previous account's page). */
function writeValue(key: string, readIn: number, next: unknown): void {
  bindToPrincipal();
  if (readIn !== generation) return;
  const current = values.get(key);
  const value =
    typeof next === 'function' ? (next as (previous: unknown) => unknown)(current?.value) : next;
  if (current !== undefined && Object.is(current.value, value)) return;
  storeNewest(values, key, { value, generation }, MAX_PAGE_VALUES);
  notify();
}

export type PageStateSetter<T> = (next: T | ((previous: T) => T)) => void;

/** A value of the page memory under `key`, with a setter. */
export function usePageState<T>(key: string, initial: T | (() => T)): [T, PageStateSetter<T>] {
  const snapshot = useSyncExternalStore(
    subscribe,
    () => readValue(key, initial),
    () => readValue(key, initial),
  );
  const readIn = snapshot.generation;
  const setValue = useCallback<PageStateSetter<T>>(
    (next) => writeValue(key, readIn, next),
    [key, readIn],
  );
  return [snapshot.value as T, setValue];
}
