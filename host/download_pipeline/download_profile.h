#pragma once

// The two kinds of media the host saves from the content CDN, and every constant of the download
// pipeline that differs between them: limits, accepted types, names and the user's messages.

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmo::download_pipeline {

enum class MediaKind { Video, Picture };

// How the preset file name's stem is cut.
enum class StemLimit {
    Characters,  // at most `stem_limit` code points
    Utf8Bytes,   // at most `stem_limit` bytes, cut back to a character boundary
};

// The texts a failed download ends with. Those ending in "：" are followed by the underlying
// error's own text.
struct DownloadMessages {
    std::string_view connection;    // before the response head arrived
    std::string_view server_error;  // "…（" + status + "）"
    std::string_view server_error_end;
    std::string_view refused_type;
    std::string_view too_large;
    std::string_view interrupted;  // while the body streamed
    std::string_view write;
    std::string_view save;                // syncing to disk
    std::string_view invalid_file;        // too small or a wrong signature
    std::string_view incomplete;          // fewer or more bytes than declared
    std::string_view digest_mismatch;     // pictures only
    std::string_view placed_restored;     // the new file was not placed; the old one is back
    std::string_view placed_backup_kept;  // ... and the old one stays under its backup name
};

struct DownloadProfile {
    MediaKind kind;
    std::string_view progress_event;
    std::string_view user_agent;
    std::chrono::milliseconds connect_timeout;
    std::chrono::milliseconds total_timeout;
    std::uint64_t size_cap;      // declared and counted; exactly the cap is allowed
    std::uint64_t minimum_size;  // of a complete file
    std::span<const std::string_view> extensions;     // lower case, in table order
    std::span<const std::string_view> type_prefixes;  // a media type starting with one is accepted
    std::span<const std::string_view> exact_types;    // ... or equal to one
    StemLimit stem_limit_kind;
    std::size_t stem_limit;
    std::string_view default_stem;
    bool verifies_digest;
    DownloadMessages messages;
};

const DownloadProfile& video_profile();
const DownloadProfile& picture_profile();

// Bytes kept from the start of the body for the signature check.
inline constexpr std::size_t kSignatureBytes = 16;

// Progress reports are sent at most this often (and once more when the declared length is reached).
inline constexpr std::chrono::milliseconds kReportInterval{180};

}  // namespace velmo::download_pipeline
