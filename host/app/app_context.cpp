/*
 * Gathers the profile, window list and asset server into one context. A profile error or an absent
 * page ends it early with an error, before the asset server is built.
 */
#include "app/app_context.h"

#include "assets/asset_table.h"
#include "config/identity.h"
#include "config/windows.h"
#include "system/entropy.h"

namespace velmo {

Result<AppContext> build_app_context() {
    VELMO_ASSIGN_OR_RETURN(auto profile, config::built_in_profile());
    const auto& table = assets::AssetTable::embedded();
    for (const auto page : {"/index.html", "/splashscreen.html"}) {
        if (table.find(page) == nullptr) {
            return Error{std::string("the asset table has no ") + page};
        }
    }
    // Must come before the profile is moved into the context below, or the policy would be built
    // from a moved-from object.
    auto policy = config::build_content_security_policy(profile, config::PolicyMode::Production);
    return AppContext{
        .profile = std::move(profile),
        .windows = config::declared_windows(config::kPageOrigin),
        .asset_server =
            std::make_unique<assets::AssetServer>(table, std::move(policy), &random_nonce),
    };
}

}  // namespace velmo
