#pragma once

// ASCII case rules for protocol text (header names, schemes, hosts, theme names): only the
// letters A-Z change, every other byte stays as it is, whatever the process's locale.

#include <string>
#include <string_view>

namespace velmo {

constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` without spaces, tabs, carriage returns, line feeds and form feeds at either end.
std::string_view trim_ascii_whitespace(std::string_view text);

}  // namespace velmo
