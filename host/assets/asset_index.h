#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmo::assets {

// One entry of the embedded table: the Brotli stream at [offset, offset + compressed_size) of
// the blob decodes to `size` bytes.
struct AssetIndexEntry {
    std::string_view path;
    std::uint64_t offset;
    std::uint64_t compressed_size;
    std::uint64_t size;
};

// Defined by the generated index (velmo_asset_pack); entries are sorted by path.
std::span<const AssetIndexEntry> asset_index_entries();
std::span<const std::uint8_t> asset_blob();
// CSP source expressions of the inline scripts and styles found in the table's HTML pages.
std::span<const std::string_view> inline_script_hashes();
std::span<const std::string_view> inline_style_hashes();

}  // namespace velmo::assets
