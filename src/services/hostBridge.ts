/**
 * The command bridge to the desktop host: `invoke` a host command or service operation, `listen`
 * to host events. This is the one module that touches the host's page marker; the bridge itself
 * lives in a script world of its own. The marker's `invoke` reaches it directly; host events
 * arrive over a MessagePort the marker's `connect()` hands out.
 */

/** Global the desktop host's bridge script defines on the interface page. */
export const DESKTOP_BRIDGE_MARKER = '__VELMO_DESKTOP_BRIDGE__';

interface BridgeMarker {
  readonly label: string;
  invoke(command: string, args: Record<string, unknown>, body?: ArrayBuffer): Promise<unknown>;
  connect(): Promise<MessagePort>;
}

type HostEvent = { readonly event: string; readonly payload: unknown };
type Listener = (payload: unknown) => void;

interface Connection {
  readonly port: MessagePort;
  readonly listeners: Map<string, Set<Listener>>;
}

let connection: Promise<Connection> | null = null;

function bridgeMarker(): BridgeMarker | null {
  const marker = (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER];
  if (typeof marker !== 'object' || marker === null) return null;
  const { invoke, connect } = marker as BridgeMarker;
  return typeof invoke === 'function' && typeof connect === 'function'
    ? (marker as BridgeMarker)
    : null;
}

/**
 * Whether the page runs inside the desktop host: the marker is present. Checked on every call, as
 * the bridge may appear after a module was loaded.
 */
export function isDesktopBridgePresent(): boolean {
  const marker = (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER];
  return marker !== undefined && marker !== null;
}

/** The label of the window this page runs in, inside the desktop host. */
export function desktopWindowLabel(): string | null {
  return bridgeMarker()?.label ?? null;
}

function receive(state: Connection, message: HostEvent): void {
  if (typeof message !== 'object' || message === null || !('event' in message)) return;
  for (const listener of [...(state.listeners.get(message.event) ?? [])]) listener(message.payload);
}

function connect(): Promise<Connection> {
  const marker = bridgeMarker();
  if (!marker) return Promise.reject('the desktop host bridge is not available');
  connection ??= marker.connect().then((port) => {
    const state: Connection = { port, listeners: new Map() };
    port.onmessage = (event: MessageEvent<HostEvent>) => receive(state, event.data);
    return state;
  });
  return connection;
}

/**
 * Invokes a host command with its JSON arguments; resolves with the result or rejects with the
 * host's error string. A binary `body` travels as raw bytes, and a binary result arrives as an
 * ArrayBuffer.
 */
export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  body?: ArrayBuffer,
): Promise<T> {
  const marker = bridgeMarker();
  if (!marker) return Promise.reject('the desktop host bridge is not available');
  return marker.invoke(command, args, body) as Promise<T>;
}

/** Subscribes to a host event by name; resolves with the function that unsubscribes. */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<() => void> {
  const state = await connect();
  const listener = handler as Listener;
  let listeners = state.listeners.get(event);
  if (!listeners) {
    listeners = new Set();
    state.listeners.set(event, listeners);
  }
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Forgets the connection (tests only: each test installs its own marker). */
export function resetHostBridgeForTests(): void {
  connection = null;
}
