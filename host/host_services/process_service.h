#pragma once

#include "bridge/command_registry.h"
#include "platform/platform.h"

namespace velmo::host_services {

// "plugin:process|restart": ends the event loop and starts the host afresh (the update flow's
// last step). Ending the process without a restart is not offered to pages.
void register_process_service(bridge::CommandRegistry& registry, platform::Application& app);

}  // namespace velmo::host_services
