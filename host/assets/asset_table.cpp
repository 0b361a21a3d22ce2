#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace velmo::assets {

AssetTable::AssetTable(std::span<const AssetIndexEntry> entries, std::span<const std::uint8_t> blob,
                       std::span<const std::string_view> script_hashes,
                       std::span<const std::string_view> style_hashes)
    : m_entries(entries),
      m_blob(blob),
      m_script_hashes(script_hashes),
      m_style_hashes(style_hashes) {}

const AssetTable& AssetTable::embedded() {
    static const AssetTable table(asset_index_entries(), asset_blob(), inline_script_hashes(),
                                  inline_style_hashes());
    return table;
}

const AssetIndexEntry* AssetTable::find(std::string_view path) const {
    const auto it = std::ranges::lower_bound(m_entries, path, {}, &AssetIndexEntry::path);
    return it != m_entries.end() && it->path == path ? &*it : nullptr;
}

Result<std::string> AssetTable::read(const AssetIndexEntry& entry) const {
    if (entry.offset > m_blob.size() || entry.compressed_size > m_blob.size() - entry.offset) {
        return Error{"asset " + std::string(entry.path) + " lies outside the table"};
    }
    std::string bytes(entry.size, '\0');
    std::size_t decoded_size = bytes.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(entry.compressed_size, m_blob.data() + entry.offset, &decoded_size,
                                reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry.size) {
        return Error{"asset " + std::string(entry.path) + " does not decode"};
    }
    return bytes;
}

}  // namespace velmo::assets
