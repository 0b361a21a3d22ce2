/*
 * Decides, without any I/O, what a download may fetch, what it may be called and whether its
 * result is acceptable. The address and the suggested name are judged before the transfer, the
 * content type and declared size once the response head is known, and the byte count and signature
 * when the body has ended. Limits and message texts come from the profile passed in, and a refusal
 * carries the text meant for the user. The functions keep no state between calls, so they can be
 * called in any order and from several threads.
 */
#include "download_pipeline/download_rules.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/utf8.h"

namespace velmo::download_pipeline {
namespace {

constexpr std::size_t kLongestDownloadId = 80;
constexpr std::size_t kSha256HexDigits = 64;

// Written out because `std::isalnum` depends on the locale and is undefined for negative char
// values.
bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Covers the C0 range, DEL and the C1 range. Tabs and line breaks count as controls too, so they
// vanish from names.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// Windows refuses these in file names. The slash matters on every platform, since it would turn
// part of a name into a folder.
bool is_reserved_in_file_names(char32_t c) {
    return c == U'"' || c == U'*' || c == U'/' || c == U':' || c == U'<' || c == U'>' ||
           c == U'?' || c == U'\\' || c == U'|';
}

// Invisible characters that reorder or hide text, so that "evil\u202Egpj.exe" cannot pass for
// another name in the dialog or the file browser.
bool is_bidirectional_or_zero_width(char32_t c) {
    return c == 0x061c || c == 0x180e || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// `bytes` points into the decoded text, so that string must outlive the code points made from it.
struct CodePoint {
    char32_t value;
    std::string_view bytes;
};

// Invalid sequences are skipped, so the result holds valid UTF-8 only. The loop ends because each
// step removes `sequence.length` bytes, which therefore must not be 0 even for an invalid
// sequence.
std::vector<CodePoint> code_points(std::string_view text) {
    std::vector<CodePoint> points;
    while (!text.empty()) {
        const Utf8Sequence sequence = decode_utf8_sequence(text);
        if (sequence.valid) {
            points.push_back({sequence.code_point, text.substr(0, sequence.length)});
        }
        text.remove_prefix(sequence.length);
    }
    return points;
}

std::string joined(std::span<const CodePoint> points) {
    std::string text;
    for (const auto& point : points) {
        text += point.bytes;
    }
    return text;
}

// Narrows the view from both ends and copies nothing; the points must stay alive as long as the
// result. If every point matches, the result is empty.
template <typename Predicate>
std::span<const CodePoint> trimmed(std::span<const CodePoint> points, Predicate trim) {
    while (!points.empty() && trim(points.front().value)) {
        points = points.subspan(1);
    }
    while (!points.empty() && trim(points.back().value)) {
        points = points.first(points.size() - 1);
    }
    return points;
}

// Step 3: at most one known extension, the first of the table that the name ends with.
std::string without_known_extension(const DownloadProfile& profile, std::string filtered) {
    // ASCII lower-casing keeps the byte length, so a suffix found in `lowered` can be cut from
    // `filtered` by size. "Room.JPG" becomes "Room", "a.png.jpg" becomes "a.png", and ".jpg"
    // becomes empty.
    const std::string lowered = ascii_lowercase(filtered);
    for (const std::string_view extension : profile.extensions) {
        const std::string suffix = "." + std::string(extension);
        if (lowered.ends_with(suffix)) {
            filtered.resize(filtered.size() - suffix.size());
            break;
        }
    }
    return filtered;
}

// Both limits cut between code points, so no character is split. In the byte mode the loop stops
// at the first point that doesn't fit, even if a shorter one follows: with 247 of 248 bytes used,
// a three-byte character ends the stem.
std::string limited_stem(const DownloadProfile& profile, std::span<const CodePoint> points) {
    if (profile.stem_limit_kind == StemLimit::Characters) {
        return joined(points.first(std::min(points.size(), profile.stem_limit)));
    }
    std::string stem;
    for (const auto& point : points) {
        if (stem.size() + point.bytes.size() > profile.stem_limit) {
            break;
        }
        stem += point.bytes;
    }
    return stem;
}

// The length is checked first, so a body shorter than the signature gives false instead of a read
// past its end. Both sides are compared as unsigned bytes; where char is signed, 0xff would
// otherwise be -1 and never match.
bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view expected,
                       std::size_t at = 0) {
    if (bytes.size() < at + expected.size()) {
        return false;
    }
    return std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<long>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Expects a lower-case extension and returns false for one it has no branch for. The longest look
// reaches byte 12, for webp, which has to stay within `kSignatureBytes`.
bool has_signature(std::string_view extension, std::span<const std::uint8_t> first) {
    using namespace std::string_view_literals;
    if (extension == "webm") {
        return starts_with_bytes(first, "\x1a\x45\xdf\xa3"sv);
    }
    if (extension == "mp4" || extension == "m4v" || extension == "mov") {
        // These three formats share a container whose first four bytes are a box size that varies,
        // so the marker is looked for at offset 4.
        return first.size() >= 8 && starts_with_bytes(first, "ftyp", 4);
    }
    if (extension == "jpg" || extension == "jpeg") {
        return starts_with_bytes(first, "\xff\xd8\xff"sv);
    }
    if (extension == "png") {
        return starts_with_bytes(first, "\x89PNG\r\n\x1a\n"sv);
    }
    if (extension == "gif") {
        return starts_with_bytes(first, "GIF87a") || starts_with_bytes(first, "GIF89a");
    }
    if (extension == "webp") {
        // Bytes 4 to 7 hold the RIFF chunk size, which differs from file to file and is left out
        // of the comparison.
        return first.size() >= 12 && starts_with_bytes(first, "RIFF") &&
               starts_with_bytes(first, "WEBP", 8);
    }
    return false;
}

constexpr std::pair<int, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// Looks at the last path segment only, so a dot in a folder name doesn't count. "photo.tar.JPG"
// gives "jpg"; "photo." gives an empty text that is not in the table, hence none.
std::optional<std::string> url_extension(const DownloadProfile& profile, const Url& url) {
    if (url.path.empty()) {
        return std::nullopt;
    }
    const std::string& segment = url.path.back();
    const auto dot = segment.rfind('.');
    // Needed before the `substr` below: `npos + 1` wraps to 0, and a segment called just "jpg"
    // would pass as its own extension.
    if (dot == std::string::npos) {
        return std::nullopt;
    }
    std::string extension = ascii_lowercase(std::string_view(segment).substr(dot + 1));
    if (std::ranges::find(profile.extensions, extension) == profile.extensions.end()) {
        return std::nullopt;
    }
    return extension;
}

Result<Url> checked_download_url(const DownloadProfile& profile, std::string_view text,
                                 std::string_view cdn_host, const AddressRule& rule) {
    auto parsed = parse_url(text);
    if (!parsed) {
        return Error{std::string(rule.invalid_message)};
    }
    const Url& url = parsed.value();
    // The host must be equal to `cdn_host`, so its subdomains are refused as well. The command's
    // own rule comes last and thus sees only addresses that met the shared conditions.
    const bool trusted = url.scheme == "https" && url.hostname() == cdn_host && !url.port &&
                         !url.has_credentials() && url_extension(profile, url).has_value() &&
                         rule.admits(url);
    if (!trusted) {
        return Error{std::string(rule.untrusted_message)};
    }
    return parsed;
}

// The order of the steps matters. Filtering comes first, so a hidden character inside ".jpg" can't
// keep the extension from being recognised; trimming comes before the cut, so leading blanks don't
// use up the limit. With "jpg" as the extension, " 展厅:A.JPG" loses the colon, then ".JPG", then
// the blank, and ends as "展厅A.jpg".
std::string safe_file_name(const DownloadProfile& profile, std::string_view suggested,
                           std::string_view extension) {
    std::vector<CodePoint> kept;
    for (const auto& point : code_points(suggested)) {
        if (!is_control(point.value) && !is_reserved_in_file_names(point.value) &&
            !is_bidirectional_or_zero_width(point.value)) {
            kept.push_back(point);
        }
    }
    const std::string stripped = without_known_extension(profile, joined(kept));
    // Decoded again because removing the extension made a new string. These points refer to
    // `stripped`, so it has to live until the stem is built.
    const auto points = code_points(stripped);
    auto stem_points =
        trimmed(std::span(points), [](char32_t c) { return c == U' ' || c == U'.'; });
    stem_points = trimmed(stem_points, is_white_space);
    std::string stem = limited_stem(profile, stem_points);
    // Reached when nothing usable is left, as with "..." or ".jpg"; otherwise the name would be
    // only a dot and an extension.
    if (stem.empty()) {
        stem = profile.default_stem;
    }
    return stem + "." + std::string(extension);
}

bool accepted_content_type(const DownloadProfile& profile,
                           std::optional<std::string_view> content_type) {
    // A missing header is let through, while an empty one goes on to the comparison and matches
    // nothing.
    if (!content_type) {
        return true;
    }
    // A value that is not plain visible ASCII cannot be judged; the signature check decides.
    const bool plain = std::ranges::all_of(*content_type, [](char c) {
        // Bytes from 0x80 up are negative where char is signed; the cast keeps the range test
        // independent of that.
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte < 0x7f);
    });
    if (!plain) {
        return true;
    }
    // Parameters after the semicolon are dropped: "Image/JPEG; q=1" is judged as "image/jpeg".
    // Without a semicolon `find` gives `npos` and the whole value is taken.
    const std::string essence =
        ascii_lowercase(trim_ascii_whitespace(content_type->substr(0, content_type->find(';'))));
    return std::ranges::any_of(
               profile.type_prefixes,
               [&](std::string_view prefix) { return essence.starts_with(prefix); }) ||
           std::ranges::find(profile.exact_types, essence) != profile.exact_types.end();
}

Status validated_declared_size(const DownloadProfile& profile,
                               std::optional<std::uint64_t> declared) {
    // A length equal to the cap passes: for pictures 134217728 is accepted and 134217729 refused.
    // With no declared length there is nothing to judge here, so success doesn't bound the body
    // that follows.
    if (declared && *declared > profile.size_cap) {
        return Error{std::string(profile.messages.too_large)};
    }
    return Status::success();
}

Status validate_complete_download(const DownloadProfile& profile, std::string_view extension,
                                  std::uint64_t written, std::optional<std::uint64_t> declared,
                                  std::span<const std::uint8_t> first_bytes) {
    const std::string lowered = ascii_lowercase(extension);
    const bool known = std::ranges::find(profile.extensions, lowered) != profile.extensions.end();
    // These checks precede the length comparison, so a picture that ends after 20 of 50 declared
    // bytes is reported as invalid, not as incomplete.
    if (written < profile.minimum_size || !known || !has_signature(lowered, first_bytes)) {
        return Error{std::string(profile.messages.invalid_file)};
    }
    if (declared && written != *declared) {
        return Error{std::string(profile.messages.incomplete)};
    }
    return Status::success();
}

// Codes missing from the table still give a readable text: 299 becomes "299 <unknown status
// code>".
std::string status_with_reason(int status) {
    const auto* found =
        std::ranges::find(kReasonPhrases, status, &std::pair<int, std::string_view>::first);
    const std::string_view reason =
        found != std::end(kReasonPhrases) ? found->second : "<unknown status code>";
    return std::to_string(status) + " " + std::string(reason);
}

std::optional<double> progress_percentage(std::uint64_t written,
                                          std::optional<std::uint64_t> declared) {
    // A declared length of 0 would divide by zero, so it counts as unknown.
    if (!declared || *declared == 0) {
        return std::nullopt;
    }
    // 4096 of 8192 bytes gives 50. The upper bound holds the figure at 100 if more bytes arrive
    // than were declared.
    return std::min(static_cast<double>(written) / static_cast<double>(*declared) * 100.0, 100.0);
}

// The length is counted in bytes, which equals characters here because only ASCII passes. Dots,
// slashes and blanks are refused.
Status validated_download_id(std::string_view id) {
    const bool valid =
        !id.empty() && id.size() <= kLongestDownloadId && std::ranges::all_of(id, [](char c) {
            return is_ascii_alphanumeric(c) || c == '_' || c == '-';
        });
    return valid ? Status::success() : Status(Error{std::string(kInvalidDownloadId)});
}

// Upper-case digits are refused, not converted.
Status validated_sha256(std::string_view digest) {
    const bool valid = digest.size() == kSha256HexDigits && std::ranges::all_of(digest, [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       });
    return valid ? Status::success() : Status(Error{std::string(kInvalidSha256)});
}

// `std::to_string` has no overload for 128-bit integers. Digits come out lowest first and go in at
// the front: 305 grows as "5", "05", "305". The do-while makes 0 yield "0" instead of an empty
// text.
std::string decimal(Timestamp value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// For process 4711 and timestamp 99, a video saved as "clip.mp4" gets ".clip.mp4.4711.99.part",
// and a picture ".velmo-image-4711.99.part". Only the ending tells the temporary file from the
// backup, so both can share one timestamp. The leading dot hides them on Unix-like systems.
std::string sibling_name(const DownloadProfile& profile, std::string_view destination_name,
                         SiblingPurpose purpose, long process_id, Timestamp timestamp) {
    const std::string prefix = profile.kind == MediaKind::Video
                                   ? "." + std::string(destination_name)
                                   : std::string(".velmo-image-");
    const std::string separator = profile.kind == MediaKind::Video ? "." : "";
    return prefix + separator + std::to_string(process_id) + "." + decimal(timestamp) +
           (purpose == SiblingPurpose::Part ? ".part" : ".backup");
}

}  // namespace velmo::download_pipeline
