/*
 * Keeps JSON key-value stores in memory and saves each one as an index file plus one file per
 * value. Saving writes the new value files first, then replaces the index that names them, then
 * deletes files no longer named, so a crash in between leaves an index whose files still exist.
 * Loading also accepts the earlier layout of one JSON object, which the next save converts.
 * KeyValueStore guards its entries and save bookkeeping with one mutex, and KeyValueStores hands
 * out one shared store per path.
 */
#include "system/key_value_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/json_depth.h"

namespace velmo {
namespace {

using nlohmann::json;

// Takes the error number as an argument so that callers can save errno before cleanup calls change
// it.
std::string system_error(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// An unset hook means the write goes on; a hook that returns false stops it at that step.
bool proceed(const AtomicWriteHooks& hooks, WriteStep step) {
    return !hooks.proceed || hooks.proceed(step);
}

// The first line of an index file. No store file of the earlier layout starts with it: those
// are one JSON object.
constexpr std::string_view kIndexHeader = "velmo-store 2\n";

// Reads a whole file; nothing when it does not exist.
Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path,
                                                  std::string_view what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as absent. Other failures, such as denied access, are errors,
        // so they are not mistaken for a new store.
        if (errno == ENOENT) {
            return std::optional<std::string>{};
        }
        return Error{system_error("cannot open " + std::string(what), path, errno)};
    }
    std::string text;
    struct stat info {};
    // The size is only a hint for the reservation. The loop reads until end of file, so a failed
    // fstat or a wrong size does no harm.
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        text.reserve(static_cast<std::size_t>(info.st_size));
    }
    char chunk[65536];
    while (true) {
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // close may overwrite errno, so it is saved first.
            const int error = errno;
            close(fd);
            return Error{system_error("cannot read " + std::string(what), path, error)};
        }
        text.append(chunk, static_cast<std::size_t>(count));
    }
    close(fd);
    return std::optional<std::string>{std::move(text)};
}

// A value file name the index may name: digits and ".json", nothing that leaves the folder.
bool is_value_file_name(std::string_view name) {
    if (!name.ends_with(".json")) {
        return false;
    }
    name.remove_suffix(5);
    // Twenty digits are enough for the largest 64-bit number. "12.json" passes, while ".json" has
    // no digits and "../1.json" has other characters, so both are refused.
    return !name.empty() && name.size() <= 20 &&
           std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
}

// What a load yields: the values by key, the value file behind each key, and the number for the
// next new file. The initial values describe a store that was never saved.
struct StoreContents {
    json entries = json::object();
    std::map<std::string, std::string, std::less<>> files;
    std::uint64_t next_file = 1;
};

// Loads each value the index names. One missing or damaged value refuses the whole store, so a
// later save cannot quietly drop that key.
Result<StoreContents> read_index(const std::filesystem::path& path,
                                 const std::filesystem::path& folder, std::string_view text) {
    const auto refuse = [&](const std::string& why) {
        return Error{"store file " + path.string() + " " + why};
    };
    // Checked before parsing, so text nested too deeply never becomes a json value.
    if (json_nesting_exceeds(text)) {
        return refuse(json_nesting_message());
    }
    const json index = json::parse(text, nullptr, /*allow_exceptions=*/false);
    // The contains checks must come first, because indexing a const json object with a missing key
    // is undefined. A negative or fractional "next" is refused too.
    if (index.is_discarded() || !index.is_object() || !index.contains("next") ||
        !index["next"].is_number_unsigned() || !index.contains("values") ||
        !index["values"].is_object()) {
        return refuse("has a damaged index");
    }
    StoreContents contents;
    contents.next_file = index["next"].get<std::uint64_t>();
    for (const auto& [key, file] : index["values"].items()) {
        // Checked before the name is joined to the folder, since joining an absolute path would
        // replace the folder altogether.
        if (!file.is_string() || !is_value_file_name(file.get<std::string>())) {
            return refuse("names an invalid value file for \"" + key + "\"");
        }
        const std::filesystem::path value_path = folder / file.get<std::string>();
        VELMO_ASSIGN_OR_RETURN(auto value_text, read_text_file(value_path, "store value"));
        // A missing file is normal for a store but not here, where the index says it exists.
        if (!value_text) {
            return refuse("misses the value of \"" + key + "\"");
        }
        if (json_nesting_exceeds(*value_text)) {
            return refuse(json_nesting_message());
        }
        json value = json::parse(*value_text, nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) {
            return refuse("has a damaged value for \"" + key + "\"");
        }
        contents.entries[key] = std::move(value);
        contents.files.emplace(key, file.get<std::string>());
    }
    return contents;
}

// Reads a store in either layout; nothing when it does not exist.
Result<std::optional<StoreContents>> read_store(const std::filesystem::path& path,
                                                const std::filesystem::path& folder) {
    VELMO_ASSIGN_OR_RETURN(auto text, read_text_file(path, "store file"));
    if (!text) {
        return std::optional<StoreContents>{};
    }
    // The header is not JSON, so it is cut off before the rest is parsed.
    if (text->starts_with(kIndexHeader)) {
        VELMO_ASSIGN_OR_RETURN(
            auto contents,
            read_index(path, folder, std::string_view(*text).substr(kIndexHeader.size())));
        return std::optional<StoreContents>{std::move(contents)};
    }
    if (json_nesting_exceeds(*text)) {
        return Error{"store file " + path.string() + ": " + json_nesting_message()};
    }
    // In the earlier layout `files` stays empty and numbering starts at 1, so the next save writes
    // every value to its own file and replaces this file with an index.
    StoreContents contents;
    contents.entries = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (contents.entries.is_discarded() || !contents.entries.is_object()) {
        return Error{"store file " + path.string() + " does not hold one JSON object"};
    }
    return std::optional<StoreContents>{std::move(contents)};
}

// Writes compact JSON and replaces invalid UTF-8 with the replacement character; the default
// handler would throw.
std::string serialize_value(const json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

Status create_folder(const std::filesystem::path& folder, bool owner_only) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Replaces the permissions of a folder that already exists as well, so each save restores
    // access for the owner only.
    if (!error && owner_only) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    }
    if (error) {
        return Error{"cannot create the folder " + folder.string() + ": " + error.message()};
    }
    return Status::success();
}

// Removes the files of `folder` the index no longer names: replaced values, and what a write
// interrupted by a crash left behind.
void remove_unlisted_values(const std::filesystem::path& folder,
                            const std::map<std::string, std::string, std::less<>>& files) {
    std::set<std::string, std::less<>> listed;
    for (const auto& [key, file] : files) {
        listed.insert(file);
    }
    std::error_code error;
    // Errors are ignored: a folder that cannot be read ends the loop at once, and a file that
    // stays is tried again after the next save.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        if (!listed.contains(name)) {
            std::filesystem::remove(item.path(), error);
        }
    }
}

}  // namespace

// Writes a temporary file, syncs it and renames it over the target, so readers see either the old
// or the new contents, never a part.
Status write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                             const AtomicWriteHooks& hooks) {
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The temporary file sits beside the target because rename cannot cross file systems. mkostemp
    // replaces the X characters in place, so the string then holds the real name.
    std::string temporary = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return Error{system_error("cannot create a temporary file for", target, errno)};
    }
    // Removes the temporary file and builds the error. `file_open` is false once close has been
    // called, since the descriptor must not be closed twice.
    const auto fail = [&](std::string_view what, int error, bool file_open) {
        if (file_open) {
            close(fd);
        }
        unlink(temporary.c_str());
        return Status(Error{system_error(what, target, error)});
    };

    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        return fail("cannot set the permissions of the temporary file for", errno, true);
    }
    std::size_t written = 0;
    // write may accept only part of the data, so the loop continues from what was written. Empty
    // contents skip it and give an empty file.
    while (written < contents.size()) {
        const ssize_t count = write(fd, contents.data() + written, contents.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("cannot write", errno, true);
        }
        written += static_cast<std::size_t>(count);
    }
    if (!proceed(hooks, WriteStep::kTemporaryWritten)) {
        return Error{"write of " + target.string() + " interrupted"};
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (fsync(fd) != 0) {
        return fail("cannot sync", errno, true);
    }
    if (close(fd) != 0) {
        return fail("cannot close", errno, false);
    }
    // Stopping here leaves the temporary file behind, as a crash would.
    if (!proceed(hooks, WriteStep::kTemporarySynced)) {
        return Error{"write of " + target.string() + " interrupted"};
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        return fail("cannot replace", errno, false);
    }
    // From here on an error no longer means the old contents are in place: the target has already
    // been replaced.
    if (!proceed(hooks, WriteStep::kRenamed)) {
        return Error{"write of " + target.string() + " interrupted"};
    }
    // The rename is durable only once the folder's entry is synced.
    const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        return Error{system_error("cannot open the folder of", target, errno)};
    }
    const int synced = fsync(folder_fd);
    const int sync_error = errno;
    close(folder_fd);
    if (synced != 0) {
        return Error{system_error("cannot sync the folder of", target, sync_error)};
    }
    return Status::success();
}

Result<std::filesystem::path> resolve_store_path(const std::filesystem::path& data_folder,
                                                 std::string_view name) {
    const auto refuse = [name](std::string_view why) {
        std::string shown;
        for (const char c : name) {
            // Shows a NUL as \0, so the message stays readable and is not cut short.
            shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        }
        return Error{"invalid store file name \"" + shown + "\": " + std::string(why)};
    };
    if (name.empty()) {
        return refuse("empty");
    }
    // Covers "." and "..", and keeps store names apart from the hidden values folders and
    // temporary files.
    if (name.front() == '.') {
        return refuse("starts with a dot");
    }
    // The explicit length of 3 keeps the NUL in the search set; without it the set would end after
    // the backslash.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
        return refuse("not a plain file name");
    }
    return data_folder / std::string(name);
}

// m_entries copies the member m_defaults, because the parameter has been moved from by then. This
// needs m_defaults to be declared before m_entries.
KeyValueStore::KeyValueStore(std::filesystem::path path, json defaults, AtomicWriteHooks hooks)
    : m_path(std::move(path)),
      m_defaults(std::move(defaults)),
      m_hooks(std::move(hooks)),
      m_entries(m_defaults) {}

Result<std::shared_ptr<KeyValueStore>> KeyValueStore::open(std::filesystem::path path,
                                                           json defaults, AtomicWriteHooks hooks) {
    // Null stands for no defaults; other values that are not objects are refused.
    if (defaults.is_null()) {
        defaults = json::object();
    }
    if (!defaults.is_object()) {
        return Error{"the defaults of a store must be a JSON object"};
    }
    std::shared_ptr<KeyValueStore> store(
        new KeyValueStore(std::move(path), std::move(defaults), std::move(hooks)));
    // The file is read before the store is handed out, so a damaged store fails to open instead of
    // appearing empty.
    VELMO_RETURN_IF_ERROR(store->reload());
    return store;
}

std::optional<json> KeyValueStore::get(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        return std::nullopt;
    }
    return *found;
}

// Changes memory only; save writes it out. The key is marked as changed even when the new value
// equals the old one.
void KeyValueStore::set(std::string key, json value) {
    std::lock_guard lock(m_mutex);
    // Must come before the next line, which moves the key away.
    m_changed.insert(key);
    m_entries[std::move(key)] = std::move(value);
}

bool KeyValueStore::has(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    return m_entries.contains(key);
}

bool KeyValueStore::erase(std::string_view key) {
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        return false;
    }
    // The key needs no mark in m_changed: save drops the files of keys that are no longer in
    // m_entries.
    m_entries.erase(found);
    return true;
}

void KeyValueStore::clear() {
    std::lock_guard lock(m_mutex);
    m_entries = json::object();
}

void KeyValueStore::reset() {
    std::lock_guard lock(m_mutex);
    m_entries = m_defaults;
    // Default keys may have a saved file with another value, so all of them are marked for
    // writing.
    for (const auto& [key, value] : m_defaults.items()) {
        m_changed.insert(key);
    }
}

// Keys come out sorted, as json objects are ordered maps. values() and entries() use the same
// order, but only entries() pairs both under one lock.
std::vector<std::string> KeyValueStore::keys() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> keys;
    for (const auto& [key, value] : m_entries.items()) {
        keys.push_back(key);
    }
    return keys;
}

std::vector<json> KeyValueStore::values() const {
    std::lock_guard lock(m_mutex);
    std::vector<json> values;
    for (const auto& [key, value] : m_entries.items()) {
        values.push_back(value);
    }
    return values;
}

std::vector<std::pair<std::string, json>> KeyValueStore::entries() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, json>> entries;
    for (const auto& [key, value] : m_entries.items()) {
        entries.emplace_back(key, value);
    }
    return entries;
}

std::size_t KeyValueStore::length() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

// For a store at data/settings.json this gives data/.settings.json.values.
std::filesystem::path KeyValueStore::values_folder() const {
    return m_path.parent_path() / ("." + m_path.filename().string() + ".values");
}

// Discards unsaved changes and takes the state on disk. When reading fails it returns before
// touching any member, so the store in memory stays as it was.
Status KeyValueStore::reload() {
    VELMO_ASSIGN_OR_RETURN(auto stored, read_store(m_path, values_folder()));
    StoreContents contents = stored ? std::move(*stored) : StoreContents{};
    // Stored values replace defaults by whole top-level key; objects are not merged. A default key
    // absent from the file comes back with its default value.
    json entries = m_defaults;
    for (auto& [key, value] : contents.entries.items()) {
        entries[key] = std::move(value);
    }
    std::lock_guard lock(m_mutex);
    m_entries = std::move(entries);
    m_saved_files = std::move(contents.files);
    m_next_file = contents.next_file;
    m_changed.clear();
    return Status::success();
}

// Writes only new and changed values. With a in 1.json, b in 2.json and next at 3, setting a
// writes 3.json, the index then names 3.json and 2.json with next at 4, and 1.json is deleted. The
// mutex is held throughout, so reads wait for the disk.
Status KeyValueStore::save() {
    // One save at a time, so the store always ends with the latest state written.
    std::lock_guard lock(m_mutex);
    const std::filesystem::path folder = values_folder();
    VELMO_RETURN_IF_ERROR(create_folder(m_path.parent_path(), /*owner_only=*/false));
    VELMO_RETURN_IF_ERROR(create_folder(folder, /*owner_only=*/true));

    // Works on copies, so a failed write leaves the members as they were and the keys still marked
    // for the next save.
    auto files = m_saved_files;
    std::uint64_t next_file = m_next_file;
    for (const auto& [key, value] : m_entries.items()) {
        if (files.contains(key) && !m_changed.contains(key)) {
            continue;
        }
        // A changed value gets a new number instead of overwriting its old file, which the index
        // on disk still names.
        const std::string name = std::to_string(next_file++) + ".json";
        VELMO_RETURN_IF_ERROR(
            write_file_atomically(folder / name, serialize_value(value), m_hooks));
        files[key] = name;
    }
    // Drops erased keys, so the index stops naming their files and the cleanup below can delete
    // them.
    std::erase_if(files, [&](const auto& item) { return !m_entries.contains(item.first); });

    const json index{{"next", next_file}, {"values", files}};
    // This is the step that makes the save take effect, so every value file has to be written
    // before it.
    VELMO_RETURN_IF_ERROR(
        write_file_atomically(m_path, std::string(kIndexHeader) + serialize_value(index), m_hooks));
    m_saved_files = std::move(files);
    m_next_file = next_file;
    m_changed.clear();
    // Must follow the index write; earlier, it would delete files the old index still needs.
    remove_unlisted_values(folder, m_saved_files);
    return Status::success();
}

KeyValueStores::KeyValueStores(std::filesystem::path data_folder, AtomicWriteHooks hooks)
    : m_data_folder(std::move(data_folder)), m_hooks(std::move(hooks)) {}

Result<std::shared_ptr<KeyValueStore>> KeyValueStores::load(std::string_view name, json defaults) {
    VELMO_ASSIGN_OR_RETURN(auto path, resolve_store_path(m_data_folder, name));
    // Held while the store is opened, so two callers loading the same name cannot create two
    // stores that overwrite each other's files.
    std::lock_guard lock(m_mutex);
    // A store that is already open keeps its first defaults; the ones passed now are ignored.
    if (const auto found = m_open.find(path); found != m_open.end()) {
        return found->second;
    }
    VELMO_ASSIGN_OR_RETURN(auto store, KeyValueStore::open(path, std::move(defaults), m_hooks));
    // Reached only after a successful open, so a failed load is not remembered and can be tried
    // again.
    m_open.emplace(path, store);
    return store;
}

// Finds stores that load has already opened and never reads the disk. An invalid name and a store
// not yet loaded both give nullptr.
std::shared_ptr<KeyValueStore> KeyValueStores::get(std::string_view name) const {
    auto path = resolve_store_path(m_data_folder, name);
    if (!path.ok()) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    const auto found = m_open.find(path.value());
    return found == m_open.end() ? nullptr : found->second;
}

}  // namespace velmo
