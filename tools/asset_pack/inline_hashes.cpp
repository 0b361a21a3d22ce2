/*
 * Scans HTML text for inline script and style elements and turns the content of each into a quoted
 * SHA-256 source expression. find_inline_hashes makes one pass per element name through collect,
 * which searches a lowercase copy but cuts tags and content out of the original text. This is a
 * plain text search, not an HTML parser.
 */
#include "inline_hashes.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace velmo::asset_pack {
namespace {

// Changes bytes one for one, so an offset found in the result is valid in the input too; collect
// depends on that.
std::string lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Matches whole words only: in `<script data-src=x>` the "src" follows a hyphen and is passed
// over. Expects start_tag to begin with '<', which keeps at - 1 in range because a match can't
// start at 0.
bool has_attribute(std::string_view start_tag, std::string_view name) {
    const std::string tag = lower(start_tag);
    for (std::size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
        const char before = tag[at - 1];
        const std::size_t after = at + name.size();
        const bool starts_word = std::isspace(static_cast<unsigned char>(before)) != 0;
        const bool ends_word = after == tag.size() || tag[after] == '=' || tag[after] == '>' ||
                               tag[after] == '/' ||
                               std::isspace(static_cast<unsigned char>(tag[after])) != 0;
        if (starts_word && ends_word) {
            return true;
        }
    }
    return false;
}

// Appends the hash of every <element> without src/nonce attributes to `out`.
void collect(std::string_view html, std::string_view element, std::vector<std::string>& out) {
    const std::string document = lower(html);
    const std::string open = "<" + std::string(element);
    const std::string close = "</" + std::string(element);
    std::size_t cursor = 0;
    while ((cursor = document.find(open, cursor)) != std::string::npos) {
        const std::size_t name_end = cursor + open.size();
        // The name must end here, otherwise "<scripts-x>" would count as a script.
        if (name_end >= document.size() ||
            (document[name_end] != '>' &&
             std::isspace(static_cast<unsigned char>(document[name_end])) == 0)) {
            cursor = name_end;
            continue;
        }
        const std::size_t tag_end = document.find('>', name_end);
        if (tag_end == std::string::npos) {
            return;
        }
        const std::size_t content_end = document.find(close, tag_end + 1);
        if (content_end == std::string::npos) {
            return;
        }
        const std::string_view start_tag = html.substr(cursor, tag_end - cursor + 1);
        if (!has_attribute(start_tag, "src") && !has_attribute(start_tag, "nonce")) {
            // Hashes the original bytes, since lowercasing would change the digest. For
            // `<script>var a=1;</script>`, tag_end is 7 and content_end is 16, so 8 bytes are
            // taken from offset 8.
            out.push_back(
                sha256_source_expression(html.substr(tag_end + 1, content_end - tag_end - 1)));
        }
        cursor = content_end + close.size();
    }
}

}  // namespace

std::string sha256_source_expression(std::string_view content) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(content.data()),
                       content.size());
    // The length includes a terminating NUL: a 32-byte digest needs 44 characters plus one.
    std::string base64(sodium_base64_ENCODED_LEN(digest.size(), sodium_base64_VARIANT_ORIGINAL),
                       '\0');
    sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Drops that NUL, which would otherwise end up inside the quoted expression.
    base64.resize(base64.find('\0'));
    return "'sha256-" + base64 + "'";
}

InlineHashes find_inline_hashes(std::string_view html) {
    InlineHashes hashes;
    collect(html, "script", hashes.scripts);
    collect(html, "style", hashes.styles);
    return hashes;
}

}  // namespace velmo::asset_pack
