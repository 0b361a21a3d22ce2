#include "app/commands.h"

#include "bridge/page_scripts.h"
#include "host_services/host_services.h"
#include "secure_session/secure_session.h"
#include "windows_titlebar/windows_titlebar.h"

namespace velmo {

void register_commands(bridge::CommandRegistry& registry, CommandTargets targets) {
    host_services::HostServiceContext services{
        .app = targets.app,
        .profile = targets.profile,
        .data_folder = targets.data_folder,
        .bridge_world = std::string(bridge::kBridgeWorld),
    };
    host_services::register_host_services(registry, services);
    startup::register_commands(registry, targets.app, targets.startup_state,
                               std::move(targets.diagnostics));
    windows_titlebar::register_commands(registry);
    secure_session::register_commands(registry, std::move(targets.secret_store));
}

}  // namespace velmo
