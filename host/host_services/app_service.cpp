#include "host_services/app_service.h"

#include <webkit2/webkit2.h>

#include "config/identity.h"

namespace velmo::host_services {
namespace {

bridge::CommandFunction constant(nlohmann::json value) {
    return [value = std::move(value)](const bridge::CommandCall&) -> bridge::CommandResult {
        return value;
    };
}

std::string framework_version() {
    return "webkitgtk " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

}  // namespace

void register_app_service(bridge::CommandRegistry& registry) {
    registry.add_synchronous("plugin:app|version", constant(std::string(config::kVersion)));
    registry.add_synchronous("plugin:app|name", constant(std::string(config::kProductName)));
    registry.add_synchronous("plugin:app|identifier",
                             constant(std::string(config::kBundleIdentifier)));
    registry.add_synchronous("plugin:app|framework_version", constant(framework_version()));
    registry.add_synchronous("plugin:app|bundle_type", constant(nullptr));
    registry.add_synchronous("plugin:app|supports_multiple_windows", constant(true));
}

}  // namespace velmo::host_services
