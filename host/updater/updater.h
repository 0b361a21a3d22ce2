#pragma once

// The signed self-updater: asks the release channel for a newer version, streams the package to a
// private file while its digest runs, checks the minisign signature and its trusted comment, and
// puts the unpacked client in place of the installed one. Where the user may not change the
// install folder, a fixed helper beside the client does the same under the system's privilege
// prompt, after checking the package again itself.

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/command_registry.h"
#include "core/result.h"
#include "download_pipeline/media_fetch.h"
#include "platform/platform.h"
#include "updater/minisign.h"
#include "updater/release_manifest.h"

namespace velmo::updater {

// What the privileged helper is asked to install: the package and signature files, the offered
// version and the install folder.
struct PrivilegedInstall {
    std::filesystem::path package;
    std::filesystem::path signature;
    std::string version;
    std::filesystem::path install_folder;
};

using PrivilegedInstaller = std::function<Status(const PrivilegedInstall&)>;

struct UpdaterSettings {
    std::string endpoint;  // with the {{...}} variables
    MinisignPublicKey public_key;
    std::string current_version;
    std::string user_agent;
    download_pipeline::MediaNetwork network;
    // The installed client's folder; empty when this copy was not installed (a build folder).
    std::filesystem::path install_folder;
    // A private folder of the user for downloaded packages.
    std::filesystem::path work_folder;
    PrivilegedInstaller privileged_install;
};

// "linux-x86_64" on this machine: the platform key of release manifests.
std::string_view platform_target();
std::string_view platform_arch();

// The offer of the release channel when it is newer than the running version; none for 204 or an
// offer that is not newer.
Result<std::optional<ReleaseOffer>> check_for_update(const UpdaterSettings& settings,
                                                     std::chrono::milliseconds timeout);

// "Started" {contentLength}, "Progress" {chunkLength} per chunk, then "Finished".
using UpdateProgress = std::function<void(std::string_view event, const nlohmann::json& data)>;

// Downloads, verifies and installs `offer`; on any failure the installed client is unchanged.
Status download_and_install(const UpdaterSettings& settings, const ReleaseOffer& offer,
                            std::chrono::milliseconds timeout, const UpdateProgress& progress);

// Copies `package` into `destination` (created exclusively) while checking it against the
// signature file and `version`; what the helper runs before it installs anything.
Status copy_verified_package(const std::filesystem::path& package,
                             const std::filesystem::path& signature_file,
                             const std::filesystem::path& destination, std::string_view version,
                             const MinisignPublicKey& key, std::string_view current_version);

enum class InstallFailure { None, NotPermitted, Other };
struct InstallOutcome {
    InstallFailure failure = InstallFailure::None;
    std::string message;
    explicit operator bool() const { return failure == InstallFailure::None; }
};

// Unpacks a verified package beside `install_folder` (same file system) and swaps it in.
InstallOutcome install_package(const std::filesystem::path& package,
                               const std::filesystem::path& install_folder);

// The release key this build trusts.
Result<MinisignPublicKey> built_in_release_key();

// Runs the helper beside the executable through pkexec, with an argument list and no shell.
PrivilegedInstaller system_privileged_installer();

// The install folder of the running client: the executable's folder when it holds the marker
// that the install step writes, else empty.
std::filesystem::path running_install_folder();

inline constexpr std::string_view kInstallMarker = ".velmo-install";
inline constexpr std::string_view kHelperName = "velmo-update-helper";
inline constexpr std::string_view kProgressEvent = "velmo-update-progress";
inline constexpr std::string_view kMoveFailed = "Failed to move the new app into place";

struct UpdaterHost {
    platform::Application& app;
    std::string bridge_world;
    bridge::Spawn own_thread;  // downloads never hold a thread of the shared pool
};

// "plugin:updater|check" {timeout} and "plugin:updater|download_and_install" {rid, timeout}; the
// pending update is a resource of "plugin:resources|close".
void register_updater_service(bridge::CommandRegistry& registry, UpdaterHost host,
                              std::function<Result<UpdaterSettings>()> settings);

}  // namespace velmo::updater
