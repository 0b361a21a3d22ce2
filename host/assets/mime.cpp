/*
 * Picks a content type by comparing the path's extension with a fixed table, and looks at the
 * leading bytes only when no row matches. The name therefore wins over the content: PNG bytes
 * under "/a.txt" are still reported as plain text. Content that is not recognised either, empty
 * content included, gets the generic binary type.
 */
#include "assets/mime.h"

#include <array>
#include <utility>

namespace velmo::assets {
namespace {

// Keys keep their dot. The array size must equal the number of rows: a larger one would leave
// empty pairs at the end, and an empty key matches a path without an extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kByExtension{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".map", "application/json; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".pfb", "application/x-font-type1"},
    {".wasm", "application/wasm"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".m3u8", "application/vnd.apple.mpegurl"},
    {".pdf", "application/pdf"},
    {".bcmap", "application/octet-stream"},
    {".icc", "application/vnd.iccprofile"},
}};

// The last dot counts only when it follows the last slash: "/x.min.js" gives ".js", while
// "/v1.2/readme" gives nothing.
std::string_view extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    return path.substr(dot);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            // In ASCII a capital lies 32 below its small letter ('A' is 65, 'a' is 97); other
            // bytes pass unchanged, whatever the locale.
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string sniff(std::string_view content) {
    if (content.starts_with("\x89PNG\r\n\x1a\n")) {
        return "image/png";
    }
    if (content.starts_with("\xFF\xD8\xFF")) {
        return "image/jpeg";
    }
    // Bytes 4 to 7 hold a length that varies, so they are skipped. The size test comes first
    // because substr throws when its start lies past the end.
    if (content.size() >= 12 && content.substr(0, 4) == "RIFF" && content.substr(8, 4) == "WEBP") {
        return "image/webp";
    }
    if (content.starts_with("%PDF-")) {
        return "application/pdf";
    }
    // The explicit length is needed because the literal starts with a NUL: without it the view
    // would be empty, and every content starts with an empty prefix.
    if (content.starts_with(std::string_view("\0asm", 4))) {
        return "application/wasm";
    }
    if (content.starts_with("<!doctype html") || content.starts_with("<!DOCTYPE html")) {
        return "text/html; charset=utf-8";
    }
    return "application/octet-stream";
}

}  // namespace

std::string mime_type_for(std::string_view path, std::string_view content) {
    const std::string_view extension = extension_of(path);
    for (const auto& [known, type] : kByExtension) {
        if (ascii_iequals(extension, known)) {
            return std::string(type);
        }
    }
    return sniff(content);
}

}  // namespace velmo::assets
