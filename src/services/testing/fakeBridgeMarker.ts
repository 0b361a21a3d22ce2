/**
 * The host's page marker for interface tests: `invoke` sends {id, command, args, body} over
 * `port` and settles with the {id, value} or {id, error} answered there; `connect()` hands out
 * the same port, over which a test also sends host events.
 */
export function fakeBridgeMarker(port: MessagePort, label = 'main') {
  type Waiting = { resolve(value: unknown): void; reject(error: unknown): void };
  const pending = new Map<number, Waiting>();
  let nextId = 1;
  port.addEventListener('message', (event: MessageEvent) => {
    const reply = event.data as { id?: number; value?: unknown; error?: string };
    const waiting = reply.id === undefined ? undefined : pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id as number);
    if (reply.error !== undefined) waiting.reject(reply.error);
    else waiting.resolve(reply.value);
  });
  port.start();
  return {
    label,
    connect: async () => port,
    invoke: (command: string, args: Record<string, unknown>, body?: ArrayBuffer) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        port.postMessage({ id, command, args, body }, body ? [body] : []);
      }),
  };
}
