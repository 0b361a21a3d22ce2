#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace velmo::bridge {

// The isolated script world that holds the bridge key. The page's own scripts cannot reach it;
// they call it through the page marker.
inline constexpr std::string_view kBridgeWorld = "velmo-bridge";

// The bridge world's script: it performs each call as a POST to ipc://localhost/<command>
// carrying the key, for calls the page marker sends and for ports it hands out on request.
std::string bridge_world_script(std::string_view key);

// The page-world marker (`__VELMO_DESKTOP_BRIDGE__`): the window label, `invoke` and
// `connect()`, never the key.
std::string page_marker_script(std::string_view window_label);

// The link-click script of the URL opener, for the page's own world: a new-window click on an
// http:, https:, mailto: or tel: link goes to "plugin:opener|open_url" instead of navigating.
std::string link_click_script();

// The dialog script, for the page's own world: `alert` and `confirm` become calls of the dialog
// service's message and confirm operations; neither blocks the page and `confirm` answers false.
std::string dialog_script();

// Gives a window the bridge on the interface's own pages: the marker and the link and dialog
// scripts in the page's world, the key in the bridge world.
void add_bridge_scripts(std::vector<platform::PageScript>& scripts, std::string_view window_label,
                        std::string_view key);

}  // namespace velmo::bridge
