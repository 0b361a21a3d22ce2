#pragma once

#include <string_view>

namespace velmo::ai_portals {

// Whether the web engine named by `framework_version` ("webkitgtk 2.50.6") gives a window a
// persistent web data store of its own with this host's proxy and certificate rules: WebKitGTK
// 2.32 or later (per-store network proxy settings).
bool engine_isolates_stores(std::string_view framework_version);

}  // namespace velmo::ai_portals
