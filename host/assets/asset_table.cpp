/*
 * Answers asset lookups over an index and a blob that it borrows as spans. A binary search by path
 * yields an index entry, whose offset and sizes then select a slice of the blob, lent as it is or
 * decompressed with zstd. The table copies only the spans, so the arrays behind them must outlive
 * it and the bytes it lends.
 */
#include "assets/asset_table.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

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
    // Needs the entries sorted by path in ascending order. For an absent path the search stops at
    // the next larger one, hence the equality test below.
    const auto it = std::ranges::lower_bound(m_entries, path, {}, &AssetIndexEntry::path);
    return it != m_entries.end() && it->path == path ? &*it : nullptr;
}

Result<platform::SharedBytes> AssetTable::bytes(const AssetIndexEntry& entry) const {
    // Subtracting avoids a sum that could wrap, and the first test keeps the difference from going
    // below zero. With a blob of 100 bytes and offset 90, a stored size of 10 passes and 11 fails.
    if (entry.offset > m_blob.size() || entry.stored_size > m_blob.size() - entry.offset) {
        return Error{"asset " + std::string(entry.path) + " lies outside the table"};
    }
    const auto* stored = m_blob.data() + entry.offset;
    if (entry.storage == AssetStorage::Stored) {
        if (entry.stored_size != entry.size) {
            return Error{"asset " + std::string(entry.path) + " does not match its size"};
        }
        return platform::SharedBytes{
            .owner = nullptr,
            .bytes = {reinterpret_cast<const char*>(stored), static_cast<std::size_t>(entry.size)}};
    }
    // Written once by the decoder: no zero-filling pass over a buffer of several megabytes.
    auto decoded = std::make_shared_for_overwrite<char[]>(std::max<std::size_t>(entry.size, 1));
    // The capacity is the declared size, so longer output is a zstd error; shorter output is
    // caught by comparing the result.
    const std::size_t result =
        ZSTD_decompress(decoded.get(), entry.size, stored, entry.stored_size);
    if (ZSTD_isError(result) != 0 || result != entry.size) {
        return Error{"asset " + std::string(entry.path) + " does not decode"};
    }
    // Taken before the move below, which leaves `decoded` null.
    const std::string_view view(decoded.get(), entry.size);
    return platform::SharedBytes{.owner = std::move(decoded), .bytes = view};
}

Result<std::string> AssetTable::read(const AssetIndexEntry& entry) const {
    VELMO_ASSIGN_OR_RETURN(auto shared, bytes(entry));
    return std::string(shared.bytes);
}

}  // namespace velmo::assets
