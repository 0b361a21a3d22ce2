#include "system/key_value_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/json_depth.h"

namespace velmo {
namespace {

using nlohmann::json;

std::string system_error(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool proceed(const AtomicWriteHooks& hooks, WriteStep step) {
    return !hooks.proceed || hooks.proceed(step);
}

// Reads the entries of a store file; nothing when it does not exist.
Result<std::optional<json>> read_store_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::optional<json>{};
        }
        return Error{system_error("cannot open store file", path, errno)};
    }
    std::string text;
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
            const int error = errno;
            close(fd);
            return Error{system_error("cannot read store file", path, error)};
        }
        text.append(chunk, static_cast<std::size_t>(count));
    }
    close(fd);
    if (json_nesting_exceeds(text)) {
        return Error{"store file " + path.string() + ": " + json_nesting_message()};
    }
    json entries = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (entries.is_discarded() || !entries.is_object()) {
        return Error{"store file " + path.string() + " does not hold one JSON object"};
    }
    return std::optional<json>{std::move(entries)};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                             const AtomicWriteHooks& hooks) {
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return Error{system_error("cannot create a temporary file for", target, errno)};
    }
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
    if (fsync(fd) != 0) {
        return fail("cannot sync", errno, true);
    }
    if (close(fd) != 0) {
        return fail("cannot close", errno, false);
    }
    if (!proceed(hooks, WriteStep::kTemporarySynced)) {
        return Error{"write of " + target.string() + " interrupted"};
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        return fail("cannot replace", errno, false);
    }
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
            shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        }
        return Error{"invalid store file name \"" + shown + "\": " + std::string(why)};
    };
    if (name.empty()) {
        return refuse("empty");
    }
    if (name.front() == '.') {
        return refuse("starts with a dot");
    }
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
        return refuse("not a plain file name");
    }
    return data_folder / std::string(name);
}

KeyValueStore::KeyValueStore(std::filesystem::path path, json defaults, AtomicWriteHooks hooks)
    : m_path(std::move(path)),
      m_defaults(std::move(defaults)),
      m_hooks(std::move(hooks)),
      m_entries(m_defaults) {}

Result<std::shared_ptr<KeyValueStore>> KeyValueStore::open(std::filesystem::path path,
                                                           json defaults, AtomicWriteHooks hooks) {
    if (defaults.is_null()) {
        defaults = json::object();
    }
    if (!defaults.is_object()) {
        return Error{"the defaults of a store must be a JSON object"};
    }
    std::shared_ptr<KeyValueStore> store(
        new KeyValueStore(std::move(path), std::move(defaults), std::move(hooks)));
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

void KeyValueStore::set(std::string key, json value) {
    std::lock_guard lock(m_mutex);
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
}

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

Status KeyValueStore::reload() {
    VELMO_ASSIGN_OR_RETURN(auto file, read_store_file(m_path));
    json entries = m_defaults;
    if (file) {
        for (auto& [key, value] : file->items()) {
            entries[key] = std::move(value);
        }
    }
    std::lock_guard lock(m_mutex);
    m_entries = std::move(entries);
    return Status::success();
}

std::string KeyValueStore::serialize(const json& entries) {
    return entries.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

Status KeyValueStore::save() const {
    // One save at a time, so the file always ends with the latest state written.
    std::lock_guard lock(m_mutex);
    std::error_code error;
    std::filesystem::create_directories(m_path.parent_path(), error);
    if (error) {
        return Error{"cannot create the data folder " + m_path.parent_path().string() + ": " +
                     error.message()};
    }
    return write_file_atomically(m_path, serialize(m_entries), m_hooks);
}

KeyValueStores::KeyValueStores(std::filesystem::path data_folder, AtomicWriteHooks hooks)
    : m_data_folder(std::move(data_folder)), m_hooks(std::move(hooks)) {}

Result<std::shared_ptr<KeyValueStore>> KeyValueStores::load(std::string_view name, json defaults) {
    VELMO_ASSIGN_OR_RETURN(auto path, resolve_store_path(m_data_folder, name));
    std::lock_guard lock(m_mutex);
    if (const auto found = m_open.find(path); found != m_open.end()) {
        return found->second;
    }
    VELMO_ASSIGN_OR_RETURN(auto store, KeyValueStore::open(path, std::move(defaults), m_hooks));
    m_open.emplace(path, store);
    return store;
}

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
