#pragma once

#include <functional>
#include <string>

#include "bridge/command_registry.h"
#include "config/deployment_profile.h"
#include "core/allow_lists.h"
#include "core/result.h"
#include "platform/platform.h"

namespace velmo::host_services {

// Opens an address with the system's default program ("plugin:opener|open_url"), only when it
// is on the URL opener's allow-list; everything else is refused before the system sees it.
// `open` receives the parsed URL's canonical form, never the caller's text, and runs on the
// main thread.
void register_opener_service(bridge::CommandRegistry& registry, AllowList allow_list,
                             std::function<Status(const std::string& url)> open);

// The URL opener's allow-list of the build profile this binary was made with.
Result<AllowList> built_in_url_opener_allow_list();

// Opens `url` with the system's default program when the built-in allow-list allows it; the
// allow-list's refusal otherwise. Main thread.
Status open_if_allowed(platform::Application& app, const std::string& url);

// The service as the host runs it: the built-in allow-list and the system's opener. Should the
// allow-list not build, every call fails with the reason.
void register_opener_service(bridge::CommandRegistry& registry, platform::Application& app);

}  // namespace velmo::host_services
