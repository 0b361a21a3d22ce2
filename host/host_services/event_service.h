#pragma once

#include <string>

#include "bridge/command_registry.h"
#include "platform/platform.h"

namespace velmo::host_services {

// Events from the interface to every page ("emit"); the host's own events use the same path.
void register_event_service(bridge::CommandRegistry& registry, platform::Application& app,
                            std::string bridge_world);

}  // namespace velmo::host_services
