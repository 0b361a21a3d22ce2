/*
 * Registers synchronous commands that answer with fixed application facts. The values are worked
 * out during registration, so `app` is read then and is not kept by the handlers.
 */
#include "host_services/app_service.h"

#include "config/identity.h"
#include "config/version_stamp.h"

namespace velmo::host_services {
namespace {

// Wraps a value in a handler that ignores its call. The closure owns the value and returns a copy,
// so repeated calls get the same answer.
bridge::CommandFunction constant(nlohmann::json value) {
    return [value = std::move(value)](const bridge::CommandCall&) -> bridge::CommandResult {
        return value;
    };
}

}  // namespace

void register_app_service(bridge::CommandRegistry& registry, const platform::Application& app) {
    registry.add_synchronous("plugin:app|version",
                             constant(std::string(config::running_version())));
    registry.add_synchronous("plugin:app|name", constant(std::string(config::kProductName)));
    registry.add_synchronous("plugin:app|identifier",
                             constant(std::string(config::kBundleIdentifier)));
    registry.add_synchronous("plugin:app|framework_version", constant(app.framework_version()));
    registry.add_synchronous("plugin:app|bundle_type", constant(nullptr));
    registry.add_synchronous("plugin:app|supports_multiple_windows", constant(true));
}

}  // namespace velmo::host_services
