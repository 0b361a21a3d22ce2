#pragma once

#include <filesystem>
#include <memory>

#include "ai_portals/ai_portals.h"
#include "bridge/command_registry.h"
#include "config/deployment_profile.h"
#include "download_pipeline/download_command.h"
#include "platform/platform.h"
#include "platform/secret_store.h"
#include "startup/startup.h"

namespace velmo {

// What the host's commands act on.
struct CommandTargets {
    platform::Application& app;
    const config::DeploymentProfile& profile;
    std::filesystem::path data_folder;  // the per-user folder named after the bundle identifier
    startup::StartupState& startup_state;
    startup::DiagnosticSink diagnostics;
    std::shared_ptr<platform::SecretStore> secret_store;
    // Runs each download on a thread of its own.
    bridge::Spawn own_thread;
    // Test-only host: answers save dialogs and refuses renames on a test's request.
    download_pipeline::SaveDialog save_dialog;
    download_pipeline::RenameFault rename_fault;
    ai_portals::PortalWindows& portal_windows;
};

// The design service's portal windows of the profile, with their page scripts.
std::unique_ptr<ai_portals::PortalWindows> make_portal_windows(
    platform::Application& app, const config::DeploymentProfile& profile);

// Registers every command and host-service operation of the shipped host (docs/commands.md
// lists them).
void register_commands(bridge::CommandRegistry& registry, CommandTargets targets);

}  // namespace velmo
