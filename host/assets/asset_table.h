#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_index.h"
#include "core/result.h"
#include "platform/platform.h"

namespace velmo::assets {

// The read-only table of embedded assets, looked up by exact path ("/index.html").
class AssetTable {
  public:
    AssetTable(std::span<const AssetIndexEntry> entries, std::span<const std::uint8_t> blob,
               std::span<const std::string_view> script_hashes,
               std::span<const std::string_view> style_hashes);

    // The table linked into this executable.
    static const AssetTable& embedded();

    const AssetIndexEntry* find(std::string_view path) const;
    // The entry's bytes: lent from the table when stored as they are, else freshly decoded.
    Result<platform::SharedBytes> bytes(const AssetIndexEntry& entry) const;
    // The same bytes as a string of the caller's own.
    Result<std::string> read(const AssetIndexEntry& entry) const;

    std::span<const AssetIndexEntry> entries() const { return m_entries; }
    std::span<const std::string_view> script_hashes() const { return m_script_hashes; }
    std::span<const std::string_view> style_hashes() const { return m_style_hashes; }

  private:
    std::span<const AssetIndexEntry> m_entries;
    std::span<const std::uint8_t> m_blob;
    std::span<const std::string_view> m_script_hashes;
    std::span<const std::string_view> m_style_hashes;
};

}  // namespace velmo::assets
