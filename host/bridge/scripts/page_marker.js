/* exported installPageMarker */
// The page-world marker `__VELMO_DESKTOP_BRIDGE__`: the window's label, `invoke` (a call through
// the bridge world without message-port hops) and `connect()` (a MessagePort for calls and host
// events). It never sees the key.
function installPageMarker(label) {
  // Large binary answers arrive as shared memory through the host's web-process extension, before
  // or after the bridge names them; unclaimed ones are dropped after a minute. The extension's call
  // runs outside any task, so everything here stays synchronous (no promise continuations).
  const bulk = new Map();
  const keep = (bulkId, entry) => {
    bulk.set(bulkId, entry);
    setTimeout(() => bulk.delete(bulkId), 60000);
  };
  Object.defineProperty(window, '__velmoBulkArrived', {
    value: (bulkId, buffer) => {
      const waiting = bulk.get(bulkId);
      if (typeof waiting === 'function') {
        bulk.delete(bulkId);
        waiting(buffer);
      } else {
        keep(bulkId, buffer);
      }
    },
  });
  const claim = (bulkId, receive) => {
    const arrived = bulk.get(bulkId);
    if (arrived instanceof ArrayBuffer) {
      bulk.delete(bulkId);
      receive(arrived);
    } else {
      keep(bulkId, receive);
    }
  };

  // Direct calls: one event to the bridge world per call, one answer event back, both
  // dispatched synchronously. Arguments travel as JSON text, so arguments that JSON cannot
  // carry fail here, in the caller, rather than on the way.
  const pending = new Map();
  let nextId = 1;
  window.addEventListener('velmo-bridge-answer', (event) => {
    const data = event.detail;
    const waiting = data && pending.get(data.id);
    if (!waiting) return;
    pending.delete(data.id);
    if (data.error !== undefined) waiting.reject(data.error);
    else if (data.bulk !== undefined) claim(data.bulk, waiting.resolve);
    else waiting.resolve(data.value);
  });
  // Large binary bodies go to the host ahead of their call as shared memory, through the host's
  // web-process extension, rather than being cloned into the bridge world and read back from
  // the scheme request; the call then names them. Without the extension they travel as before.
  const stageBody = window.__velmoStageBody;
  const stageAtLeast = 64 * 1024;
  const invoke = (command, args, body) =>
    new Promise((resolve, reject) => {
      const argsText = JSON.stringify(args ?? {});
      const id = nextId++;
      pending.set(id, { resolve, reject });
      const staged =
        typeof stageBody === 'function' &&
        body instanceof ArrayBuffer &&
        body.byteLength >= stageAtLeast
          ? stageBody(body)
          : null;
      const detail =
        typeof staged === 'string'
          ? { id, command: String(command), argsText, staged }
          : { id, command: String(command), argsText, body };
      window.dispatchEvent(new CustomEvent('velmo-bridge-call', { detail }));
    });

  // Hands the caller a port of its own; answers named as bulk are replaced by their bytes.
  const relay = (bridgePort) => {
    const channel = new MessageChannel();
    bridgePort.onmessage = (event) => {
      const data = event.data;
      if (data && data.bulk !== undefined) {
        // The extension filled the buffer through the engine's C API, which pins it: it is
        // copied, not transferred.
        claim(data.bulk, (value) => channel.port1.postMessage({ id: data.id, value }));
      } else {
        const transfer = data && data.value instanceof ArrayBuffer ? [data.value] : [];
        channel.port1.postMessage(data, transfer);
      }
    };
    channel.port1.onmessage = (event) => {
      const data = event.data;
      bridgePort.postMessage(data, data && data.body instanceof ArrayBuffer ? [data.body] : []);
    };
    return channel.port2;
  };

  let connection = null;
  const connect = () => {
    connection ??= new Promise((resolve) => {
      const nonce = crypto.randomUUID();
      const receive = (event) => {
        const data = event.data;
        if (event.source !== window || event.origin !== location.origin || !data) return;
        if (data.type !== 'velmo-bridge-port' || data.nonce !== nonce || !event.ports[0]) return;
        window.removeEventListener('message', receive);
        resolve(relay(event.ports[0]));
      };
      window.addEventListener('message', receive);
      window.postMessage({ type: 'velmo-bridge-connect', nonce }, location.origin);
    });
    return connection;
  };
  Object.defineProperty(window, '__VELMO_DESKTOP_BRIDGE__', {
    value: Object.freeze({ label, invoke, connect }),
  });
}
