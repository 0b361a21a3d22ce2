#pragma once

#include <brotli/encode.h>

#include <map>
#include <string>
#include <vector>

#include "assets/asset_table.h"

namespace velmo::testing {

// Builds an asset table in memory from path -> content, compressed as the pack tool does.
class MemoryAssetTable {
  public:
    explicit MemoryAssetTable(const std::map<std::string, std::string>& files,
                              std::vector<std::string_view> script_hashes = {},
                              std::vector<std::string_view> style_hashes = {})
        : m_script_hashes(std::move(script_hashes)), m_style_hashes(std::move(style_hashes)) {
        for (const auto& [path, content] : files) {
            m_paths.push_back(path);
        }
        std::size_t index = 0;
        for (const auto& [path, content] : files) {
            std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
            std::vector<std::uint8_t> out(size);
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                  reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                  out.data());
            m_entries.push_back({m_paths[index++], m_blob.size(), size, content.size()});
            m_blob.insert(m_blob.end(), out.begin(), out.begin() + static_cast<long>(size));
        }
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
