/*
 * Turns a bridge call into a checked film download. The address and the download id are checked
 * before a file name is derived and the shared pipeline is asked to show the dialog and fetch. The
 * film folders are this command's own addition to the pipeline's address check.
 */
#include "video_download/video_download.h"

#include <algorithm>
#include <array>
#include <memory>

#include "download_pipeline/download_rules.h"

namespace velmo::video_download {
namespace {

namespace pipeline = download_pipeline;

// Prefixes of the whole path. The closing slash matters: without it "/velmo/videos/brand" would
// also admit "/velmo/videos/brand-old/a.mp4".
constexpr std::array<std::string_view, 4> kFilmFolders = {
    "/velmo/app-content/media/public/",
    "/velmo/videos/brand/",
    "/velmo/videos/cases/",
    "/velmo/videos/ai-tutorials/",
};

bridge::CommandResult download_video(const pipeline::DownloadHost& host,
                                     const bridge::CommandCall& call) {
    const auto& profile = pipeline::video_profile();
    VELMO_ASSIGN_OR_RETURN(const auto text, call.arguments.required<std::string>("url"));
    VELMO_ASSIGN_OR_RETURN(const auto suggested,
                           call.arguments.required<std::string>("suggestedFilename"));
    VELMO_ASSIGN_OR_RETURN(const auto download_id,
                           call.arguments.required<std::string>("downloadId"));
    VELMO_ASSIGN_OR_RETURN(const Url url, checked_video_url(text, host.cdn_host));
    VELMO_RETURN_IF_ERROR(pipeline::validated_download_id(download_id));
    // The extension is taken from the checked address, not from the suggested name. It is needed
    // for the preset name first and is moved into the request only afterwards.
    std::string extension = pipeline::url_extension(profile, url).value_or("");
    std::string preset = pipeline::safe_file_name(profile, suggested, extension);
    return pipeline::choose_and_download(
        host,
        {
            .parent_label = call.window_label,
            .title = "保存视频",
            .suggested_name = std::move(preset),
            .filters = {{"视频文件", {"*.mp4", "*.m4v", "*.mov", "*.webm"}}},
        },
        {
            .profile = profile,
            .url = url.href(),
            .host = url.hostname(),
            .extension = std::move(extension),
            .destination = {},
            .expected_sha256 = std::nullopt,
        },
        download_id);
}

}  // namespace

Result<Url> checked_video_url(std::string_view text, std::string_view cdn_host) {
    const pipeline::AddressRule rule{
        .admits =
            [](const Url& url) {
                // The parsed path has its dot segments resolved, so
                // "/velmo/videos/brand/../../picture-gallery/a.mp4" is compared as
                // "/velmo/picture-gallery/a.mp4" and matches no folder.
                const std::string path = url.pathname();
                return std::ranges::any_of(kFilmFolders, [&](std::string_view folder) {
                    return path.starts_with(folder);
                });
            },
        .invalid_message = kInvalidUrl,
        .untrusted_message = kUntrustedSource,
    };
    return pipeline::checked_download_url(pipeline::video_profile(), text, cdn_host, rule);
}

void register_commands(bridge::CommandRegistry& registry, const pipeline::DownloadHost& host) {
    // The handler runs after this function has returned, so it shares ownership of a copy instead
    // of keeping the caller's reference.
    auto shared = std::make_shared<pipeline::DownloadHost>(host);
    registry.add_asynchronous(
        "download_video",
        [shared](const bridge::CommandCall& call) { return download_video(*shared, call); },
        host.own_thread);
}

}  // namespace velmo::video_download
