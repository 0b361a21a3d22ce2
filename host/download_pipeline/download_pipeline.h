#pragma once

// One download from the content CDN into the file the user chose: fetch, check the response,
// stream the body into a staged file beside the destination while counting, hashing and
// reporting progress, verify the result, sync it and move it into place. On any failure the
// staged file goes and an existing destination stays (or comes back); the message says what
// happened, in the user's words.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "download_pipeline/destination_file.h"
#include "download_pipeline/download_profile.h"
#include "download_pipeline/media_fetch.h"

namespace velmo::download_pipeline {

inline constexpr std::string_view kClientNotBuilt = "下载服务初始化失败：";
inline constexpr std::string_view kTemporaryFileNotCreated = "无法创建临时文件：";
inline constexpr std::string_view kProgressNotReported = "无法上报下载进度：";

struct ProgressReport {
    std::uint64_t downloaded_bytes = 0;
    std::optional<std::uint64_t> total_bytes;
    std::optional<double> percentage;
};
using ReportSink = std::function<Status(const ProgressReport&)>;

struct DownloadJob {
    const DownloadProfile& profile;
    std::string url;   // checked, serialised
    std::string host;  // the URL's host name
    std::string extension;
    std::filesystem::path destination;
    std::optional<std::string> expected_sha256;  // pictures: 64 lower-case hexadecimal digits
};

struct DownloadServices {
    MediaNetwork network;
    ReportSink report;
    RenameFault rename_fault;
};

Status run_download(const DownloadJob& job, const DownloadServices& services);

}  // namespace velmo::download_pipeline
