#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// Decodes every "%XX" of `text`; nothing when a "%" is not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text);

// Decodes every "%XX" of `text` and keeps any other "%" as it is (the URL standard's
// percent-decoding).
std::string percent_decode_lenient(std::string_view text);

}  // namespace velmo
