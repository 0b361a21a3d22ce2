#pragma once

#include "bridge/command_registry.h"
#include "platform/platform.h"

namespace velmo::host_services {

// Web view windows: a new top-level window with a unique label showing an outside page. Such a
// window gets no bridge and no host service.
void register_webview_service(bridge::CommandRegistry& registry, platform::Application& app);

}  // namespace velmo::host_services
