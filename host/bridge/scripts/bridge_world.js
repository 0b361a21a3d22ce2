/* exported installBridgeWorld */
// The bridge world: an isolated script world of the main window's top frame, the only place that
// holds the launch's key. Each call becomes a POST to ipc://localhost/<command> carrying the key.
// The page reaches it in two ways: a call event on its window, answered by an answer event
// (dispatched synchronously in both directions, so a call costs no message-port hop), and a
// MessagePort it asks for with `connect()`, over which host events also arrive.
function installBridgeWorld(key, origin) {
  if (window.top !== window || location.origin !== origin) return;
  const ports = new Set();

  // One call: `argsText` is the JSON arguments, `body` an optional binary body, `staged` the id
  // of a binary body the page sent the host ahead of the call.
  const call = async ({ id, command, argsText, body, staged }, answer) => {
    const isStaged = typeof staged === 'string';
    const binary = isStaged || body instanceof ArrayBuffer;
    const url =
      'ipc://localhost/' +
      encodeURIComponent(command) +
      (binary ? '?args=' + encodeURIComponent(argsText) : '');
    const headers = {
      'x-velmo-bridge-key': key,
      'content-type': binary ? 'application/octet-stream' : 'application/json',
    };
    if (isStaged) headers['x-velmo-staged-body'] = staged;
    try {
      const response = await fetch(url, {
        method: 'POST',
        headers,
        body: isStaged ? undefined : binary ? body : argsText,
      });
      const type = response.headers.get('content-type') ?? '';
      if (!response.ok) {
        answer({ id, error: await response.text() });
      } else if (type.startsWith('application/vnd.velmo.bulk+json')) {
        answer({ id, bulk: (await response.json()).bulk });
      } else if (type.startsWith('application/octet-stream')) {
        const bytes = await response.arrayBuffer();
        answer({ id, value: bytes }, [bytes]);
      } else {
        answer({ id, value: await response.json() });
      }
    } catch (error) {
      answer({ id, error: String(error && error.message ? error.message : error) });
    }
  };

  // Event details cross between script worlds as structured clones.
  window.addEventListener('velmo-bridge-call', (event) => {
    const data = event.detail;
    if (!data || typeof data.command !== 'string' || typeof data.argsText !== 'string') return;
    call(data, (reply) =>
      window.dispatchEvent(new CustomEvent('velmo-bridge-answer', { detail: reply })),
    );
  });

  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || event.origin !== origin || !data) return;
    if (data.type !== 'velmo-bridge-connect' || typeof data.nonce !== 'string') return;
    const channel = new MessageChannel();
    const port = channel.port1;
    port.onmessage = (message) => {
      const { id, command, args, body } = message.data ?? {};
      const argsText = JSON.stringify(args ?? {});
      call({ id, command, argsText, body }, (reply, transfer) => port.postMessage(reply, transfer));
    };
    ports.add(port);
    window.postMessage({ type: 'velmo-bridge-port', nonce: data.nonce }, origin, [channel.port2]);
  });

  Object.defineProperty(globalThis, '__velmoDeliverEvent', {
    value: (name, payload) => {
      const event = { event: name, payload: JSON.parse(payload) };
      for (const port of ports) port.postMessage(event);
    },
  });
}
