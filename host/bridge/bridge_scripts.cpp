#include "bridge/bridge_scripts.h"

#include <nlohmann/json.hpp>

#include "config/identity.h"

namespace velmo::bridge {
namespace {

// Inserts values as JSON literals, so nothing inserted can end a string or a statement.
std::string fill_placeholder(std::string script, std::string_view placeholder,
                             std::string_view value) {
    const std::string literal = nlohmann::json(std::string(value)).dump();
    for (auto at = script.find(placeholder); at != std::string::npos;
         at = script.find(placeholder, at + literal.size())) {
        script.replace(at, placeholder.size(), literal);
    }
    return script;
}

constexpr const char* kBridgeWorldScript = R"js((() => {
  const key = __KEY__;
  const origin = __ORIGIN__;
  if (window.top !== window || location.origin !== origin) return;
  const ports = new Set();

  const call = async (port, { id, command, args, body }) => {
    const binary = body instanceof ArrayBuffer;
    const url = 'ipc://localhost/' + encodeURIComponent(command) +
      (binary ? '?args=' + encodeURIComponent(JSON.stringify(args ?? {})) : '');
    try {
      const response = await fetch(url, {
        method: 'POST',
        headers: {
          'x-velmo-bridge-key': key,
          'content-type': binary ? 'application/octet-stream' : 'application/json',
        },
        body: binary ? body : JSON.stringify(args ?? {}),
      });
      const type = response.headers.get('content-type') ?? '';
      if (!response.ok) {
        port.postMessage({ id, error: await response.text() });
      } else if (type.startsWith('application/vnd.velmo.bulk+json')) {
        port.postMessage({ id, bulk: (await response.json()).bulk });
      } else if (type.startsWith('application/octet-stream')) {
        const bytes = await response.arrayBuffer();
        port.postMessage({ id, value: bytes }, [bytes]);
      } else {
        port.postMessage({ id, value: await response.json() });
      }
    } catch (error) {
      port.postMessage({ id, error: String(error && error.message ? error.message : error) });
    }
  };

  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || event.origin !== origin || !data) return;
    if (data.type !== 'velmo-bridge-connect' || typeof data.nonce !== 'string') return;
    const channel = new MessageChannel();
    channel.port1.onmessage = (message) => call(channel.port1, message.data);
    ports.add(channel.port1);
    window.postMessage({ type: 'velmo-bridge-port', nonce: data.nonce }, origin, [channel.port2]);
  });

  Object.defineProperty(globalThis, '__velmoDeliverEvent', {
    value: (name, payload) => {
      const event = { event: name, payload: JSON.parse(payload) };
      for (const port of ports) port.postMessage(event);
    },
  });
})();
)js";

constexpr const char* kPageMarkerScript = R"js((() => {
  const label = __LABEL__;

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
    value: Object.freeze({ label, connect }),
  });
})();
)js";

}  // namespace

std::string bridge_world_script(std::string_view key) {
    return fill_placeholder(fill_placeholder(kBridgeWorldScript, "__KEY__", key), "__ORIGIN__",
                            config::kPageOrigin);
}

std::string page_marker_script(std::string_view window_label) {
    return fill_placeholder(kPageMarkerScript, "__LABEL__", window_label);
}

}  // namespace velmo::bridge
