#pragma once

#include "bridge/command_registry.h"

namespace velmo::host_services {

// Application information: version, name, identifier, framework version, bundle type.
void register_app_service(bridge::CommandRegistry& registry);

}  // namespace velmo::host_services
