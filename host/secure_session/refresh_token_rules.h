#pragma once

// The rules a refresh token must meet before it is written to the credential store.

#include <cstddef>
#include <string_view>

namespace velmo::secure_session {

// Length bounds of an accepted token, in UTF-8 bytes, after trimming.
inline constexpr std::size_t kMinimumTokenBytes = 32;
inline constexpr std::size_t kMaximumTokenBytes = 512;

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// `text` without leading and trailing Unicode white space. `text` must be valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view text);

// The token as it would be stored, or an empty view when it must be refused: it is not valid
// UTF-8, or its trimmed length lies outside kMinimumTokenBytes..kMaximumTokenBytes.
std::string_view acceptable_refresh_token(std::string_view token);

}  // namespace velmo::secure_session
