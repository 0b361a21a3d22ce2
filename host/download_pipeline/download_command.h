#pragma once

// What the two download commands share around the pipeline: where they run, the save dialog on
// the main thread, the progress events and the answer.

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/command_registry.h"
#include "core/result.h"
#include "download_pipeline/destination_file.h"
#include "download_pipeline/download_pipeline.h"
#include "download_pipeline/download_profile.h"
#include "platform/platform.h"

namespace velmo::download_pipeline {

// Shows a save dialog; called on the main thread, answers there exactly once.
using SaveDialog = std::function<void(const platform::SaveDialogSpec&, platform::SaveDialogAnswer)>;

// What the download commands act on.
struct DownloadHost {
    platform::Application& app;
    std::string cdn_host;  // the content CDN's host name: the only source of downloads
    MediaNetwork network;
    std::string bridge_world;  // where host events are delivered
    // Runs a download on a thread of its own, never on the shared command pool.
    bridge::Spawn own_thread;
    // The test-only host answers dialogs itself and may refuse renames; empty otherwise.
    SaveDialog save_dialog;
    RenameFault rename_fault;
};

inline constexpr std::string_view kDialogFailed = "无法打开保存窗口：";
inline constexpr std::string_view kUnsupportedLocation = "当前系统返回了不支持的保存位置";

// Asks for the destination in `dialog` and, unless the user cancels, runs `job` into it.
bridge::CommandResult choose_and_download(const DownloadHost& host, platform::SaveDialogSpec dialog,
                                          DownloadJob job, std::string download_id);

}  // namespace velmo::download_pipeline
