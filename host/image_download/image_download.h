#pragma once

// The command "download_image" {url, suggestedFilename, downloadId, expectedSha256} ->
// {cancelled, fileName}: saves a gallery original from the content CDN, verified against its
// catalog digest, with "velmo-image-download-progress" events. One at a time across the host.

#include <atomic>
#include <string_view>

#include "bridge/command_registry.h"
#include "core/result.h"
#include "core/url.h"
#include "download_pipeline/download_command.h"

namespace velmo::image_download {

inline constexpr std::string_view kWrongWindow = "当前窗口不能保存图片";
inline constexpr std::string_view kInvalidUrl = "图片地址无效";
inline constexpr std::string_view kUntrustedSource = "仅支持保存智慧展厅中的维尔墨原图";
inline constexpr std::string_view kBusy = "已有图片正在保存，请稍候";

// Set while a picture download runs; one for the whole host.
struct ImageDownloadState {
    std::atomic<bool> running{false};
};

// Holds the state's flag for one download and clears it when it goes.
class ImageDownloadLease {
  public:
    static Result<ImageDownloadLease> acquire(ImageDownloadState& state);
    ImageDownloadLease(ImageDownloadLease&& other) noexcept;
    ImageDownloadLease& operator=(ImageDownloadLease&&) = delete;
    ~ImageDownloadLease();

  private:
    explicit ImageDownloadLease(ImageDownloadState& state) : m_state(&state) {}
    ImageDownloadState* m_state;
};

// The address parsed and checked as a gallery original: https on the CDN host, default port, no
// credentials, no query or fragment (not even empty ones), a gallery or public media path without
// any percent-encoded byte, and an allowed extension.
Result<Url> checked_image_url(std::string_view text, std::string_view cdn_host);

void register_commands(bridge::CommandRegistry& registry,
                       const download_pipeline::DownloadHost& host);

}  // namespace velmo::image_download
