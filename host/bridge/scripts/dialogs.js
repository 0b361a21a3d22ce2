/* exported installDialogs */
// `alert` and `confirm` become calls of the dialog service's message and confirm operations,
// which pages are not granted. Neither blocks the page: `alert` returns at once and `confirm`
// answers false (nothing was confirmed).
function installDialogs() {
  const bridge = window.__VELMO_DESKTOP_BRIDGE__;
  if (window.top !== window || !bridge) return;
  const text = (value) => (value === undefined ? '' : String(value));
  window.alert = function alert(message) {
    bridge.invoke('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };
  window.confirm = function confirm(message) {
    bridge.invoke('plugin:dialog|confirm', { message: text(message) }).catch(() => {});
    return false;
  };
}
