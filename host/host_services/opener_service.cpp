/*
 * Registers the command that hands a page's URL to the system's default program. A call passes the
 * argument checks, then the allow-list, then the `open` callback; the first step to fail supplies
 * the caller's error. The built-in allow-list is derived from JSON text compiled into the binary,
 * and open_if_allowed applies the same list for host code without a command call.
 */
#include "host_services/opener_service.h"

#include "config/deployment_profile_text.h"

namespace velmo::host_services {
namespace {

using bridge::CommandCall;
using bridge::CommandResult;

}  // namespace

Result<AllowList> built_in_url_opener_allow_list() {
    // With exceptions off, malformed text gives a discarded JSON value rather than a throw.
    const auto profile =
        nlohmann::json::parse(config::kDeploymentProfileJson, nullptr, /*allow_exceptions=*/false);
    VELMO_ASSIGN_OR_RETURN(auto origins, allow_list_origins_from_profile(profile));
    return url_opener_allow_list(origins);
}

void register_opener_service(bridge::CommandRegistry& registry, AllowList allow_list,
                             std::function<Status(const std::string& url)> open) {
    registry.add_synchronous(
        "plugin:opener|open_url",
        [allow_list = std::move(allow_list),
         open = std::move(open)](const CommandCall& call) -> CommandResult {
            VELMO_ASSIGN_OR_RETURN(auto url, call.arguments.required<std::string>("url"));
            VELMO_ASSIGN_OR_RETURN(auto with, call.arguments.optional<std::string>("with"));
            if (with) {
                return Error{"opening with a chosen program is not allowed"};
            }
            VELMO_ASSIGN_OR_RETURN(auto checked, allow_list.check(url));
            VELMO_RETURN_IF_ERROR(open(checked.href()));
            return nlohmann::json(nullptr);
        });
}

Status open_if_allowed(platform::Application& app, const std::string& url) {
    // Built on the first call and kept for the life of the process, errors included: a failed
    // build is returned by later calls too.
    static const auto allow_list = built_in_url_opener_allow_list();
    VELMO_RETURN_IF_ERROR(allow_list);
    VELMO_ASSIGN_OR_RETURN(auto checked, allow_list.value().check(url));
    return app.open_url(checked.href());
}

void register_opener_service(bridge::CommandRegistry& registry, platform::Application& app) {
    auto allow_list = built_in_url_opener_allow_list();
    if (!allow_list) {
        registry.add_synchronous(
            "plugin:opener|open_url",
            [reason = allow_list.error()](const CommandCall&) -> CommandResult {
                return Error{"the URL opener is unavailable: " + reason};
            });
        return;
    }
    // The callback keeps a reference to `app`, so `app` must outlive the registered command.
    register_opener_service(registry, std::move(allow_list).value(),
                            [&app](const std::string& url) { return app.open_url(url); });
}

}  // namespace velmo::host_services
