/*
 * Defines the two constant tables that make one pipeline behave as a video or a picture download.
 * Callers get a reference to one of them and pass it to the rules, which read limits, accepted
 * types and messages from it instead of branching on the kind. The spans in the tables point at
 * the arrays above them, which live as long as the program, so a copied profile stays usable.
 */
#include "download_pipeline/download_profile.h"

#include <array>

namespace velmo::download_pipeline {
namespace {

using namespace std::chrono_literals;

// Entries must be lower case, because names and URLs are lower-cased before they are compared. A
// new extension also needs a branch in `has_signature`; without one, its finished downloads are
// refused as invalid.
constexpr std::array<std::string_view, 4> kVideoExtensions = {"mp4", "m4v", "mov", "webm"};
constexpr std::array<std::string_view, 1> kVideoTypePrefixes = {"video/"};
// The generic binary type says nothing about the content, so for such a response the signature
// check decides.
constexpr std::array<std::string_view, 2> kVideoExactTypes = {"application/mp4",
                                                              "application/octet-stream"};

constexpr std::array<std::string_view, 5> kPictureExtensions = {"jpg", "jpeg", "png", "gif",
                                                                "webp"};
constexpr std::array<std::string_view, 1> kPictureTypePrefixes = {"image/"};
constexpr std::array<std::string_view, 1> kPictureExactTypes = {"application/octet-stream"};

// The size cap is 8 * 2^30 = 8589934592 bytes; the `ull` suffix keeps the shift from overflowing
// an int. The `too_large` text names the same limit, so the two change together.
constexpr DownloadProfile kVideo{
    .kind = MediaKind::Video,
    .progress_event = "velmo-video-download-progress",
    .user_agent = "VELMO-Desktop/VideoDownload",
    .connect_timeout = 20s,
    .total_timeout = 3600s,
    .size_cap = 8ull << 30,
    .minimum_size = 1024,
    .extensions = kVideoExtensions,
    .type_prefixes = kVideoTypePrefixes,
    .exact_types = kVideoExactTypes,
    .stem_limit_kind = StemLimit::Characters,
    .stem_limit = 80,
    .default_stem = "维尔墨视频",
    .verifies_digest = false,
    .messages =
        {
            .connection = "视频连接失败：",
            .server_error = "视频服务器返回异常（",
            .server_error_end = "）",
            .refused_type = "服务器返回的内容不是可下载视频",
            .too_large = "视频文件超过 8 GB 安全上限",
            .interrupted = "视频下载中断：",
            .write = "写入视频失败：",
            .save = "保存视频失败：",
            .invalid_file = "下载内容不是有效的视频文件",
            .incomplete = "视频下载不完整，请重新下载",
            .digest_mismatch = "",
            .placed_restored = "新视频落盘失败，原文件已恢复：",
            .placed_backup_kept = "新视频落盘失败，原文件仍保留在同目录备份中：",
        },
};

// The stem limit counts bytes here: 82 three-byte Chinese characters take 246 of the 248, and an
// 83rd no longer fits. With the dot and a four-letter extension a preset name has at most 253
// bytes. The cap of 134217728 bytes is repeated in `too_large`.
constexpr DownloadProfile kPicture{
    .kind = MediaKind::Picture,
    .progress_event = "velmo-image-download-progress",
    .user_agent = "VELMO-Desktop/ImageDownload",
    .connect_timeout = 20s,
    .total_timeout = 900s,
    .size_cap = 128ull << 20,
    .minimum_size = 32,
    .extensions = kPictureExtensions,
    .type_prefixes = kPictureTypePrefixes,
    .exact_types = kPictureExactTypes,
    .stem_limit_kind = StemLimit::Utf8Bytes,
    .stem_limit = 248,
    .default_stem = "维尔墨展厅图片",
    .verifies_digest = true,
    .messages =
        {
            .connection = "图片连接失败：",
            .server_error = "图片服务器返回异常（",
            .server_error_end = "）",
            .refused_type = "服务器返回的内容不是可下载图片",
            .too_large = "图片文件超过 128 MB 安全上限",
            .interrupted = "图片下载中断：",
            .write = "写入图片失败：",
            .save = "保存图片失败：",
            .invalid_file = "下载内容不是有效的图片文件",
            .incomplete = "图片下载不完整，请重新下载",
            .digest_mismatch = "图片完整性校验失败，请重新下载",
            .placed_restored = "新图片落盘失败，原文件已恢复：",
            .placed_backup_kept = "新图片落盘失败，原文件仍保留在同目录备份中：",
        },
};

}  // namespace

// The reference stays valid for the whole run, so a `DownloadJob` can hold it without owning a
// copy.
const DownloadProfile& video_profile() {
    return kVideo;
}
const DownloadProfile& picture_profile() {
    return kPicture;
}

}  // namespace velmo::download_pipeline
