#pragma once

#include <string>
#include <string_view>

#include "bridge/command_registry.h"
#include "platform/platform.h"

namespace velmo::host_services {

// Web view windows: a new top-level window with a unique label showing an outside page, with the
// options center, maximized, resizable, decorations and focus. Such a window gets no bridge and
// no host service. The calling page receives kWebviewCreatedEvent ({label}) or
// kWebviewErrorEvent ({label, error}) in script world `world` besides the command's answer.
void register_webview_service(bridge::CommandRegistry& registry, platform::Application& app,
                              std::string world);

inline constexpr std::string_view kWebviewCreatedEvent = "velmo://webview/created";
inline constexpr std::string_view kWebviewErrorEvent = "velmo://webview/error";

}  // namespace velmo::host_services
