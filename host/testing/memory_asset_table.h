/*
 * Packs files given as a map into one blob plus an index, then builds an asset table over them.
 * The object keeps the paths, index, blob and hash lists as members beside the table, so the data
 * it was built from lives as long as the table.
 */
#pragma once

#include <zstd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/asset_table.h"

namespace velmo::testing {

// Builds an asset table in memory from path -> content, each entry a Zstandard frame as the
// pack tool writes it, or stored as it is when its path is in `stored`.
class MemoryAssetTable {
  public:
    explicit MemoryAssetTable(const std::map<std::string, std::string>& files,
                              std::vector<std::string_view> script_hashes = {},
                              std::vector<std::string_view> style_hashes = {},
                              const std::set<std::string>& stored = {})
        : m_script_hashes(std::move(script_hashes)), m_style_hashes(std::move(style_hashes)) {
        // The paths are all stored before any entry is built, so m_paths no longer grows and moves
        // its strings while entries are made from them.
        for (const auto& [path, content] : files) {
            m_paths.push_back(path);
        }
        std::size_t index = 0;
        for (const auto& [path, content] : files) {
            const bool keep_as_is = stored.contains(path);
            // ZSTD_compressBound gives the worst-case size, so the frame fits even when the
            // content does not compress.
            std::string out(ZSTD_compressBound(content.size()), '\0');
            const std::size_t size = keep_as_is ? content.size()
                                                : ZSTD_compress(out.data(), out.size(),
                                                                content.data(), content.size(), 3);
            const std::string_view bytes =
                keep_as_is ? std::string_view(content) : std::string_view(out.data(), size);
            // The blob size before appending is this entry's offset. Two stored files of 2 and 3
            // bytes get offsets 0 and 2, and the blob ends at 5.
            m_entries.push_back(
                {m_paths[index++], m_blob.size(), size, content.size(),
                 keep_as_is ? assets::AssetStorage::Stored : assets::AssetStorage::Zstd});
            m_blob.insert(m_blob.end(), bytes.begin(), bytes.end());
        }
        // Built last, once the entries and the blob have their final size and place in memory.
        m_table.emplace(m_entries, m_blob, m_script_hashes, m_style_hashes);
    }

    const assets::AssetTable& table() const { return *m_table; }

  private:
    std::vector<std::string> m_paths;
    std::vector<assets::AssetIndexEntry> m_entries;
    std::vector<std::uint8_t> m_blob;
    std::vector<std::string_view> m_script_hashes;
    std::vector<std::string_view> m_style_hashes;
    std::optional<assets::AssetTable> m_table;
};

}  // namespace velmo::testing
