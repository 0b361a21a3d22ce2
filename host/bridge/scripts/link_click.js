/* exported installLinkClick */
// The URL opener's link clicks: a left click without Meta or Alt on a link whose target is
// "_blank", or on any link with Ctrl or Shift held, whose protocol is http:, https:, mailto: or
// tel:, does not navigate; the address goes to "plugin:opener|open_url" instead, which opens it
// only when its allow-list admits it.
function installLinkClick() {
  const bridge = window.__VELMO_DESKTOP_BRIDGE__;
  if (window.top !== window || !bridge) return;
  const protocols = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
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
    bridge.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
}
