/**
 * The host bridge module for interface tests: `invoke` is a mock the test answers, and `emit`
 * delivers a host event to the listeners a service registered. Use in a `vi.mock` factory:
 * `vi.mock('…/hostBridge', async () => (await import('…/testing/fakeHostBridge')).fakeHostBridge)`.
 */
import { vi } from 'vitest';

type Listener = (payload: unknown) => void;

const listeners = new Map<string, Set<Listener>>();

export const fakeHostBridge = {
  present: true,
  isDesktopBridgePresent: () => fakeHostBridge.present,
  invoke: vi.fn<(command: string, args?: Record<string, unknown>) => Promise<unknown>>(),
  listen: async (event: string, listener: Listener) => {
    const set = listeners.get(event) ?? new Set<Listener>();
    listeners.set(event, set);
    set.add(listener);
    return () => set.delete(listener);
  },
};

export function emitHostEvent(event: string, payload: unknown): void {
  for (const listener of [...(listeners.get(event) ?? [])]) listener(payload);
}

export const hostEventListeners = (event: string) => listeners.get(event)?.size ?? 0;

export function resetFakeHostBridge(): void {
  listeners.clear();
  fakeHostBridge.present = true;
  fakeHostBridge.invoke.mockReset();
}
