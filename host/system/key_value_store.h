#pragma once

// Key-value store files. A store called NAME in the per-user data folder is an index file NAME
// (a header line, then one JSON object naming each key's value file) and a hidden folder
// .NAME.values/ with one file per value, so that a save writes only the values set since the
// last one, plus the small index. Every file is replaced atomically (temporary file in the same
// folder, fsync, rename, fsync of the folder); value files are never rewritten in place, and the
// index is written last, so a crash leaves either the old store or the new one, never a mix.
//
// A store file of the earlier layout (the whole store as one JSON object in NAME) is read as
// before; the next save writes the new layout and replaces it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace velmo {

// The points of an atomic write at which a crash can happen.
enum class WriteStep {
    kTemporaryWritten,  // the new contents are in the temporary file, not yet synced
    kTemporarySynced,   // the temporary file is synced and closed, not yet renamed
    kRenamed,           // the file is replaced, the folder not yet synced
};

// Lets tests stop a write at one of its steps the way a crash would: `proceed` returning false
// ends the write there, cleaning nothing up.
struct AtomicWriteHooks {
    std::function<bool(WriteStep)> proceed;
};

// Replaces `target` with `contents` atomically; the new file is readable by its owner only.
Status write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                             const AtomicWriteHooks& hooks = {});

// The file of the store called `name` inside `data_folder`. A name is one plain file name: empty
// names, ".", "..", names starting with a dot, and names with a path separator or NUL are
// refused, so no name reaches outside the folder.
Result<std::filesystem::path> resolve_store_path(const std::filesystem::path& data_folder,
                                                 std::string_view name);

class KeyValueStore {
  public:
    // Opens the store file at `path`: its entries over `defaults`, or the defaults alone when the
    // file does not exist yet. A file that is not one JSON object is an error (it is left alone).
    static Result<std::shared_ptr<KeyValueStore>> open(
        std::filesystem::path path, nlohmann::json defaults = nlohmann::json::object(),
        AtomicWriteHooks hooks = {});

    std::optional<nlohmann::json> get(std::string_view key) const;
    void set(std::string key, nlohmann::json value);
    bool has(std::string_view key) const;
    // Removes the entry; false when there was none.
    bool erase(std::string_view key);
    // Removes every entry.
    void clear();
    // Goes back to the defaults the store was opened with.
    void reset();
    std::vector<std::string> keys() const;
    std::vector<nlohmann::json> values() const;
    std::vector<std::pair<std::string, nlohmann::json>> entries() const;
    std::size_t length() const;

    // Reads the file again, dropping changes not saved.
    Status reload();
    // Writes the values changed since the last save or reload, then the index, creating the
    // data folder if needed.
    Status save();

    const std::filesystem::path& path() const { return m_path; }
    // The folder of the value files.
    std::filesystem::path values_folder() const;

  private:
    KeyValueStore(std::filesystem::path path, nlohmann::json defaults, AtomicWriteHooks hooks);

    std::filesystem::path m_path;
    nlohmann::json m_defaults;
    AtomicWriteHooks m_hooks;
    mutable std::mutex m_mutex;
    nlohmann::json m_entries;  // always an object
    // What the index on disk names: each saved key's value file, and the next file number.
    std::map<std::string, std::string, std::less<>> m_saved_files;
    std::uint64_t m_next_file = 1;
    // Keys set since the last save; keys missing from m_saved_files are written as well.
    std::set<std::string, std::less<>> m_changed;
};

// The stores open in this process, one per file, so that every caller naming a store shares it.
class KeyValueStores {
  public:
    explicit KeyValueStores(std::filesystem::path data_folder, AtomicWriteHooks hooks = {});

    // Opens the store called `name`, or returns it when already open.
    Result<std::shared_ptr<KeyValueStore>> load(std::string_view name,
                                                nlohmann::json defaults = nlohmann::json::object());
    // The store called `name` if it is open.
    std::shared_ptr<KeyValueStore> get(std::string_view name) const;

  private:
    std::filesystem::path m_data_folder;
    AtomicWriteHooks m_hooks;
    mutable std::mutex m_mutex;
    std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> m_open;
};

}  // namespace velmo
