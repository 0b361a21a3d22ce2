#pragma once

#include "bridge/command_registry.h"
#include "platform/platform.h"

namespace velmo::host_services {

// Application information: version, name, identifier, framework version, bundle type.
void register_app_service(bridge::CommandRegistry& registry, const platform::Application& app);

}  // namespace velmo::host_services
