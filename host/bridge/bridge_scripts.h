#pragma once

#include <string>
#include <string_view>

namespace velmo::bridge {

// The isolated script world that holds the bridge key. The page's own scripts cannot reach it;
// they talk to it over a MessagePort it hands to the page on request.
inline constexpr std::string_view kBridgeWorld = "velmo-bridge";

// The bridge world's script for the main window: it answers the page's connection request with
// a port and performs each call as a POST to ipc://localhost/<command> carrying the key.
std::string bridge_world_script(std::string_view key);

// The page-world marker (`__VELMO_DESKTOP_BRIDGE__`): the window label and `connect()`, never the
// key.
std::string page_marker_script(std::string_view window_label);

}  // namespace velmo::bridge
