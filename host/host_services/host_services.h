#pragma once

#include <filesystem>

#include "bridge/command_bridge.h"
#include "bridge/command_registry.h"
#include "config/deployment_profile.h"
#include "platform/platform.h"

namespace velmo::host_services {

// What the host services need from the running application.
struct HostServiceContext {
    platform::Application& app;
    const config::DeploymentProfile& profile;
    std::filesystem::path data_folder;  // the per-user folder named after the bundle identifier
    std::string bridge_world;           // the script world that receives host events
};

// The services (plug-ins) the main window may use, registered as "plugin:<service>|<op>".
void register_host_services(bridge::CommandRegistry& registry, HostServiceContext& context);

// Which services exist and which of their operations are withheld from the interface.
bridge::ServicePermissions service_permissions();

}  // namespace velmo::host_services
