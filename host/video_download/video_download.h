#pragma once

// The command "download_video" {url, suggestedFilename, downloadId} -> {cancelled, fileName}:
// saves a brand, case or tutorial film from the content CDN to a file the user chooses, with
// "velmo-video-download-progress" events on the way. Any number may run at once.

#include <string_view>

#include "bridge/command_registry.h"
#include "core/result.h"
#include "core/url.h"
#include "download_pipeline/download_command.h"

namespace velmo::video_download {

inline constexpr std::string_view kInvalidUrl = "视频地址无效";
inline constexpr std::string_view kUntrustedSource = "仅支持保存维尔墨静态视频，直播流不可下载";

// The address parsed and checked as a source of films: https on the CDN host, default port, no
// credentials, one of the film folders and an allowed extension. Query and fragment are not
// examined.
Result<Url> checked_video_url(std::string_view text, std::string_view cdn_host);

void register_commands(bridge::CommandRegistry& registry,
                       const download_pipeline::DownloadHost& host);

}  // namespace velmo::video_download
