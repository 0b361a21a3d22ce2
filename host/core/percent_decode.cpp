/*
 * Turns percent escapes into raw bytes in a single pass, with two policies for a malformed escape:
 * one gives up, the other copies the "%" and goes on. Both share the same test and conversion, and
 * the output is not decoded again, so "%2541" becomes "%41".
 */
#include "core/percent_decode.h"

namespace velmo {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool is_escape_at(std::string_view text, std::size_t i) {
    // The length test comes before the two reads: for "%4" at 0, 2 < 2 is false.
    return text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
           hex_value(text[i + 2]) >= 0;
}

// Needs is_escape_at to have held; "%41" gives 4 * 16 + 1 = 65.
char escaped_byte(std::string_view text, std::size_t i) {
    return static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (!is_escape_at(text, i)) {
            return std::nullopt;
        }
        out += escaped_byte(text, i);
        i += 2;
    }
    return out;
}

std::string percent_decode_lenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_escape_at(text, i)) {
            out += escaped_byte(text, i);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace velmo
