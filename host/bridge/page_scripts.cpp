#include "bridge/page_scripts.h"

namespace velmo::bridge {
namespace {

// A private connection to the bridge world for one page script: its own MessagePort, so its
// calls never mix with the interface's. `invoke` resolves or rejects like the interface's.
constexpr const char* kConnection = R"js(
  let connection = null;
  let nextId = 1;
  const pending = new Map();
  const connect = () => {
    connection ??= new Promise((resolve) => {
      const nonce = crypto.randomUUID();
      const receive = (event) => {
        const data = event.data;
        if (event.source !== window || event.origin !== location.origin || !data) return;
        if (data.type !== 'velmo-bridge-port' || data.nonce !== nonce || !event.ports[0]) return;
        window.removeEventListener('message', receive);
        const port = event.ports[0];
        port.onmessage = (message) => {
          const reply = message.data;
          const waiting = reply && pending.get(reply.id);
          if (!waiting) return;
          pending.delete(reply.id);
          if (reply.error !== undefined) waiting.reject(reply.error);
          else waiting.resolve(reply.value);
        };
        resolve(port);
      };
      window.addEventListener('message', receive);
      window.postMessage({ type: 'velmo-bridge-connect', nonce }, location.origin);
    });
    return connection;
  };
  const invoke = (command, args) =>
    connect().then(
      (port) =>
        new Promise((resolve, reject) => {
          const id = nextId++;
          pending.set(id, { resolve, reject });
          port.postMessage({ id, command, args });
        }),
    );
)js";

constexpr const char* kLinkClick = R"js(
  const protocols = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event
      .composedPath()
      .find((node) => node instanceof HTMLAnchorElement);
    if (!link || !link.href) return;
    const newWindow = link.target.toLowerCase() === '_blank' || event.ctrlKey || event.shiftKey;
    if (!newWindow) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!protocols.includes(url.protocol)) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
)js";

constexpr const char* kDialogs = R"js(
  const text = (value) => (value === undefined ? '' : String(value));
  window.alert = function alert(message) {
    invoke('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };
  window.confirm = function confirm(message) {
    invoke('plugin:dialog|confirm', { message: text(message) }).catch(() => {});
    return false;
  };
)js";

std::string page_script(const char* body) {
    return std::string("(() => {\n  if (window.top !== window) return;\n") + kConnection + body +
           "})();\n";
}

}  // namespace

std::string link_click_script() {
    return page_script(kLinkClick);
}

std::string dialog_script() {
    return page_script(kDialogs);
}

void add_service_page_scripts(std::vector<platform::PageScript>& scripts,
                              const std::vector<std::string>& allowed_urls) {
    scripts.push_back({link_click_script(), "", allowed_urls});
    scripts.push_back({dialog_script(), "", allowed_urls});
}

}  // namespace velmo::bridge
