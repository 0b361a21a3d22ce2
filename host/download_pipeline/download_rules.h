#pragma once

// The pure rules of the download pipeline: names, the response checks, the completion checks and
// the progress figures. No I/O here, so every rule is tested with plain tables.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/url.h"
#include "download_pipeline/download_profile.h"

namespace velmo::download_pipeline {

inline constexpr std::string_view kInvalidDownloadId = "下载任务标识无效";
inline constexpr std::string_view kInvalidSha256 = "图片完整性信息无效";

// The extension of the URL path's last segment (the text after its last dot), lower-cased, when
// it is one of the profile's; otherwise none.
std::optional<std::string> url_extension(const DownloadProfile& profile, const Url& url);

// What the download commands' own address rules add to the shared ones.
struct AddressRule {
    std::function<bool(const Url&)> admits;
    std::string_view invalid_message;    // the text does not parse as an absolute URL
    std::string_view untrusted_message;  // it parses, but is no source of this kind of media
};

// `text` parsed as a download address: https on `cdn_host` with the default port, no credentials,
// an extension of the profile's, and admitted by the command's own rule.
Result<Url> checked_download_url(const DownloadProfile& profile, std::string_view text,
                                 std::string_view cdn_host, const AddressRule& rule);

// The name preset in the save dialog: the suggestion without control, reserved, bidirectional
// and zero-width characters, without a known extension, trimmed and cut to the profile's limit,
// then "." + `extension`.
std::string safe_file_name(const DownloadProfile& profile, std::string_view suggested,
                           std::string_view extension);

// Whether a response's Content-Type (absent: none was sent) may carry this kind of media.
bool accepted_content_type(const DownloadProfile& profile,
                           std::optional<std::string_view> content_type);

// The declared body length is within the size cap, else the size message.
Status validated_declared_size(const DownloadProfile& profile,
                               std::optional<std::uint64_t> declared);

// The checks once the body has ended: the minimum size, the file signature for `extension`
// (from the first bytes of the body) and the declared length.
Status validate_complete_download(const DownloadProfile& profile, std::string_view extension,
                                  std::uint64_t written, std::optional<std::uint64_t> declared,
                                  std::span<const std::uint8_t> first_bytes);

// "404 Not Found": the status, a blank and its canonical reason phrase.
std::string status_with_reason(int status);

// min(written / declared * 100, 100) when a length above 0 was declared; else none.
std::optional<double> progress_percentage(std::uint64_t written,
                                          std::optional<std::uint64_t> declared);

// 1 to 80 bytes of ASCII letters, digits, "_" and "-".
Status validated_download_id(std::string_view id);

// Exactly 64 lower-case hexadecimal digits.
Status validated_sha256(std::string_view digest);

// Nanoseconds since the Unix epoch: 128 bits, so the names never wrap.
__extension__ typedef unsigned __int128 Timestamp;

enum class SiblingPurpose { Part, Backup };

// The hidden name beside the destination for the temporary file or the backup.
// `destination_name` is the chosen file's name (video names only use it).
std::string sibling_name(const DownloadProfile& profile, std::string_view destination_name,
                         SiblingPurpose purpose, long process_id, Timestamp timestamp);

// `value` in decimal digits.
std::string decimal(Timestamp value);

}  // namespace velmo::download_pipeline
