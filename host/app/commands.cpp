/*
 * Connects the host's feature modules to the command registry. The helpers derive each module's
 * settings from the deployment profile, and registration hands them out together with the shared
 * targets. Portal windows are made by a separate call that has to come first, because the targets
 * hold a reference to them. Some targets are moved out at their last use, so the order of
 * registrations matters.
 */
#include "app/commands.h"

#include <optional>
#include <string>

#include "bridge/page_scripts.h"
#include "config/version_stamp.h"
#include "core/url.h"
#include "host_services/host_services.h"
#include "host_services/local_authority.h"
#include "image_download/image_download.h"
#include "oru_branding/oru_branding.h"
#include "secure_session/secure_session.h"
#include "updater/updater.h"
#include "video_download/video_download.h"
#include "windows_titlebar/windows_titlebar.h"

namespace velmo {
namespace {

// Downloads reach the CDN as the host's HTTP client does: through the local stack's proxy, trusting
// its authority for ".test" names (local profile only).
download_pipeline::MediaNetwork media_network(const config::DeploymentProfile& profile) {
    // Proxy and extra authority go together and depend on the profile's name alone: a proxy set in
    // any other profile is not used for downloads.
    const bool local = profile.name == "local";
    return {
        .proxy = local ? profile.proxy : std::nullopt,
        .test_authority_pem = local ? std::string(host_services::kLocalAuthorityPem) : "",
    };
}

// An origin that does not parse gives an empty host, not an error, so callers get no sign of the
// failure.
std::string host_of(const std::string& origin) {
    const auto url = parse_url(origin);
    return url ? url.value().hostname() : std::string();
}

ai_portals::PortalScripts oru_design_scripts(const config::DeploymentProfile& profile) {
    const oru_branding::ServiceHosts hosts{
        .sign_in = host_of(profile.design_service.sign_in_origin),
        .editor = host_of(profile.design_service.editor_origin),
    };
    // The host names are captured by value, so the function keeps no reference to the profile.
    // Credentials arrive with each call and are not stored in it.
    return [hosts](const std::optional<ai_portals::OruAutoLoginCredentials>& credentials) {
        // Stays empty without credentials; the page scripts are produced either way.
        std::optional<oru_branding::AutoLogin> auto_login;
        if (credentials) {
            auto_login = oru_branding::AutoLogin{credentials->username, credentials->password};
        }
        return oru_branding::page_scripts(ai_portals::kOruDesignLabel, hosts, auto_login);
    };
}

// The API host set here is what a scope's origin is later compared with.
ai_portals::PortalSettings portal_settings(const config::DeploymentProfile& profile) {
    return {
        .origins = {.inspiration_origin = profile.design_service.inspiration_origin,
                    .editor_origin = profile.design_service.editor_origin},
        .api_host = host_of(profile.app_api_origin),
    };
}

// The updater's settings, read when a page first asks: a build without a release key answers
// each check with that error instead of failing to start.
std::function<Result<updater::UpdaterSettings>()> updater_settings(
    const config::DeploymentProfile& profile, std::filesystem::path data_folder) {
    // Endpoint, network and work folder are computed now and held by the returned function, which
    // keeps no reference to the parameters. The double-braced names are plain text at this point
    // and go into the settings unreplaced.
    return
        [endpoint = profile.cdn_origin() + "/velmo/desktop/update/{{target}}/{{arch}}/" +
                    "{{current_version}}",
         network = media_network(profile),
         work_folder = std::move(data_folder) / "updates"]() -> Result<updater::UpdaterSettings> {
            // Runs on each call. Without a key the error is returned here and no settings are
            // built.
            VELMO_ASSIGN_OR_RETURN(auto key, updater::built_in_release_key());
            const std::string version(config::running_version());
            return updater::UpdaterSettings{
                .endpoint = endpoint,
                .public_key = key,
                .current_version = version,
                .user_agent = "VELMO-Desktop-Updater/" + version,
                .network = network,
                .install_folder = updater::running_install_folder(),
                .work_folder = work_folder,
                .privileged_install = updater::system_privileged_installer(),
            };
        };
}

}  // namespace

// Takes settings and scripts from the same profile, so the start pages and the hosts given to the
// scripts belong together. The caller owns the result and must keep it alive while CommandTargets
// refers to it.
std::unique_ptr<ai_portals::PortalWindows> make_portal_windows(
    platform::Application& app, const config::DeploymentProfile& profile) {
    return std::make_unique<ai_portals::PortalWindows>(app, portal_settings(profile),
                                                       oru_design_scripts(profile));
}

// Receives the targets by value and uses them up: the copied or referenced ones serve several
// modules, the moved ones serve one last taker.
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
    // The thread runner is copied here because the downloads below need it too. Moving it would
    // leave them with a moved-from function.
    updater::register_updater_service(registry,
                                      {.app = targets.app,
                                       .bridge_world = std::string(bridge::kBridgeWorld),
                                       .own_thread = targets.own_thread},
                                      updater_settings(targets.profile, targets.data_folder));
    // One description serves both the video and the image commands. It is the last user of the
    // thread runner, save dialog and rename hook, so these are moved; a registration that needs
    // them has to come earlier.
    const download_pipeline::DownloadHost downloads{
        .app = targets.app,
        .cdn_host = targets.profile.cdn_host,
        .network = media_network(targets.profile),
        .bridge_world = std::string(bridge::kBridgeWorld),
        .own_thread = std::move(targets.own_thread),
        .save_dialog = std::move(targets.save_dialog),
        .rename_fault = std::move(targets.rename_fault),
    };
    video_download::register_commands(registry, downloads);
    image_download::register_commands(registry, downloads);
    ai_portals::register_commands(registry, targets.app, targets.portal_windows);
}

}  // namespace velmo
