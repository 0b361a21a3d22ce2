#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmo::assets {

// How an entry's bytes are kept in the blob.
enum class AssetStorage : std::uint8_t {
    Stored,  // as they are: compression would not pay (pictures, fonts)
    Zstd,    // one Zstandard frame, which decodes at several times Brotli's speed
};

// One entry of the embedded table: [offset, offset + stored_size) of the blob holds the entry's
// `size` bytes, kept as `storage` says.
struct AssetIndexEntry {
    std::string_view path;
    std::uint64_t offset;
    std::uint64_t stored_size;
    std::uint64_t size;
    AssetStorage storage;
};

// Defined by the generated index (velmo_asset_pack); entries are sorted by path.
std::span<const AssetIndexEntry> asset_index_entries();
std::span<const std::uint8_t> asset_blob();
// CSP source expressions of the inline scripts and styles found in the table's HTML pages.
std::span<const std::string_view> inline_script_hashes();
std::span<const std::string_view> inline_style_hashes();

}  // namespace velmo::assets
