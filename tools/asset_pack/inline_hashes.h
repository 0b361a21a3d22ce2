#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmo::asset_pack {

// Content-Security-Policy source expressions ('sha256-…') for the inline scripts and styles of
// one HTML document. Elements that carry a nonce attribute are left out: the host gives those
// a fresh nonce on every response instead.
struct InlineHashes {
    std::vector<std::string> scripts;
    std::vector<std::string> styles;
};

InlineHashes find_inline_hashes(std::string_view html);

std::string sha256_source_expression(std::string_view content);

}  // namespace velmo::asset_pack
