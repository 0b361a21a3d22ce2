#pragma once

// The design service's portal windows: 梦享家 and 奥设计, the account each 奥设计 window
// belongs to, and the four commands that open, focus and close them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ai_portals/portal_rules.h"
#include "ai_portals/session_scope.h"
#include "bridge/command_registry.h"
#include "core/result.h"
#include "platform/platform.h"

namespace velmo::ai_portals {

struct PortalSettings {
    PortalOrigins origins;
    std::string api_host;  // the application API's host; a scope must name its origin
};

// The page scripts of a 奥设计 window, for the given credentials (none: no automatic sign-in).
using PortalScripts =
    std::function<std::vector<platform::PageScript>(const std::optional<OruAutoLoginCredentials>&)>;

// The portal windows and the account of the open 奥设计 window. Main thread only: every
// operation, including the recorded scope, lives there, so nothing here ever waits for a lock
// that another thread holds while it waits for the main thread.
class PortalWindows {
  public:
    PortalWindows(platform::Application& app, PortalSettings settings, PortalScripts scripts);

    // Checks the request (any thread).
    Result<Portal> check(const OpenRequest& request) const;

    // Focuses the portal's window, or (re)creates it for the request's scope, unless a sign-out
    // was received after this open (`received`: the bridge's receipt order). Main thread.
    Status open(const Portal& portal, const OpenRequest& request, std::uint64_t received);
    // True when the 奥设计 window of that account existed and was focused; a window of another
    // account, or of none, is destroyed. Main thread.
    Result<bool> focus_existing(const OruSessionScope& scope);
    // Destroys the 奥设计 window. Main thread.
    Status close_oru_design();
    // Destroys both portal windows (sign-out, received as `received`); both are always
    // attempted, and opens received before it and still in flight are cancelled. Main thread.
    Status close_authenticated(std::uint64_t received);

    const std::optional<OruSessionScope>& recorded_scope() const { return m_scope; }

  private:
    Status focus_window(platform::Window& window, const std::string& title);
    Status create_window(const Portal& portal, const OpenRequest& request);

    platform::Application& m_app;
    PortalSettings m_settings;
    PortalScripts m_scripts;
    bool m_isolates_stores;  // whether the web engine has identified data stores
    std::optional<OruSessionScope> m_scope;
    std::uint64_t m_signed_out_at = 0;  // receipt order of the last sign-out
};

// open_ai_portal (asynchronous: checks on the runtime, window work on the main thread),
// focus_existing_oru_portal, close_oru_portal and close_authenticated_ai_portals.
void register_commands(bridge::CommandRegistry& registry, platform::Application& app,
                       PortalWindows& windows);

}  // namespace velmo::ai_portals
