/*
 * Turns a raw token into the form that may be stored. acceptable_refresh_token checks the encoding
 * first, because trimming expects valid UTF-8, then trims and measures what is left. Nothing is
 * copied: the returned views point into the caller's text, which must outlive them.
 */
#include "secure_session/refresh_token_rules.h"

#include "core/utf8.h"

namespace velmo::secure_session {

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    while (!text.empty()) {
        const Utf8Sequence decoded = decode_utf8_sequence(text);
        if (!decoded.valid || !is_unicode_white_space(decoded.code_point)) {
            break;
        }
        text.remove_prefix(decoded.length);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last code point.
        std::size_t start = text.size() - 1;
        // A UTF-8 sequence has at most four bytes, so the walk stops there. For "a" followed by
        // U+3000 (E3 80 80), start goes from 3 to 1.
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) {
            --start;
        }
        const Utf8Sequence decoded = decode_utf8_sequence(text.substr(start));
        if (!decoded.valid || start + decoded.length != text.size() ||
            !is_unicode_white_space(decoded.code_point)) {
            break;
        }
        text.remove_suffix(decoded.length);
    }
    return text;
}

std::string_view acceptable_refresh_token(std::string_view token) {
    if (!is_valid_utf8(token)) {
        return {};
    }
    const std::string_view trimmed = trim_unicode_white_space(token);
    // Text of white space alone trims to 0 bytes and is refused here.
    if (trimmed.size() < kMinimumTokenBytes || trimmed.size() > kMaximumTokenBytes) {
        return {};
    }
    return trimmed;
}

}  // namespace velmo::secure_session
