#pragma once

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo {

struct Utf8Sequence {
    char32_t code_point = 0;  // 0 when not valid
    std::size_t length = 0;   // bytes taken: the sequence, or the maximal subpart of a bad one
    bool valid = false;
};

// Decodes the sequence at the start of `text`, which must not be empty. An ill-formed sequence
// takes its maximal subpart (at least one byte), as the Unicode standard and the WHATWG
// decoder count replacements.
Utf8Sequence decode_utf8_sequence(std::string_view text);

bool is_valid_utf8(std::string_view text);

// `text` with each maximal subpart of an ill-formed sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace velmo
