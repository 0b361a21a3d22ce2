#pragma once

#include <array>
#include <memory>

#include "assets/asset_server.h"
#include "config/content_security_policy.h"
#include "config/deployment_profile.h"
#include "core/result.h"
#include "platform/platform.h"

namespace velmo {

// Everything fixed before the first window exists: identity, profile, windows, security policy
// and the asset table.
struct AppContext {
    config::DeploymentProfile profile;
    std::array<platform::WindowSpec, 2> windows;
    std::unique_ptr<assets::AssetServer> asset_server;
};

Result<AppContext> build_app_context();

}  // namespace velmo
