#pragma once

#include "bridge/command_registry.h"
#include "platform/platform.h"

namespace velmo::host_services {

// Window queries and operations ("plugin:window|<operation>"), always acting on the window whose
// page made the call. Each runs on the main thread; state changes go through the window system
// and so show in later queries once it has acted.
void register_window_service(bridge::CommandRegistry& registry, platform::Application& app);

}  // namespace velmo::host_services
