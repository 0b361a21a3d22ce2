/*
 * Unpacks a gzip-compressed tar into an existing folder through libarchive, and separately checks
 * that an unpacked folder holds a runnable client. extract_package handles one member at a time:
 * check_member judges its path and type, the path is moved under the destination, and then header,
 * data and finish go to the disk writer in that order. The first failure ends the run, and members
 * already written stay in the destination for the caller to remove.
 */
#include "updater/package_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace velmo::updater {
namespace {

struct ReaderDeleter {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriterDeleter {
    void operator()(archive* handle) const { archive_write_free(handle); }
};

// The segments of a relative path with "." and empty segments dropped; ".." pops one and fails
// (returns false) when there is nothing left to pop.
bool normalised_segments(std::string_view path, std::vector<std::string_view>& segments) {
    while (!path.empty()) {
        const auto end = path.find('/');
        const std::string_view segment = path.substr(0, end);
        if (segment == "..") {
            if (segments.empty()) {
                return false;
            }
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (end == std::string_view::npos) {
            break;
        }
        path.remove_prefix(end + 1);
    }
    return true;
}

Error refused(std::string_view member, std::string_view why) {
    return Error{"the update package holds " + std::string(why) + ": " + std::string(member)};
}

// Copies the current member block by block, each at the offset the reader gives, so gaps in sparse
// files are kept. A reader error is reported as a damaged package and a writer error as a failed
// unpacking; warnings from either count as errors too.
Status copy_data(archive* reader, archive* writer) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const int read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF) {
            return Status::success();
        }
        if (read != ARCHIVE_OK) {
            return Error{std::string("the update package is damaged: ") +
                         archive_error_string(reader)};
        }
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            return Error{std::string("the update could not be unpacked: ") +
                         archive_error_string(writer)};
        }
    }
}

Status check_member(archive_entry* entry) {
    const char* raw_path = archive_entry_pathname(entry);
    // A member without a path becomes the empty path, which the next check refuses.
    const std::string_view path = raw_path == nullptr ? "" : raw_path;
    if (!is_safe_member_path(path)) {
        return refused(path, "a path outside its folder");
    }
    // Tested before the type, because a hard link can carry the type of a regular file and would
    // pass the switch.
    if (archive_entry_hardlink(entry) != nullptr) {
        return refused(path, "a hard link");
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
            return Status::success();
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            if (target == nullptr || !is_safe_link_target(path, target)) {
                return refused(path, "a link leading outside its folder");
            }
            return Status::success();
        }
        default:
            return refused(path, "a device, pipe or socket");
    }
}

}  // namespace

// Stricter than the link check: a ".." segment is refused even where it would stay inside, as in
// "a/../b". Whole segments are compared, so "a..b" passes, as do "./a" and "a//b".
bool is_safe_member_path(std::string_view path) {
    if (path.empty() || path.starts_with('/') || path.find('\0') != std::string_view::npos) {
        return false;
    }
    while (!path.empty()) {
        const auto end = path.find('/');
        if (path.substr(0, end) == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            break;
        }
        path.remove_prefix(end + 1);
    }
    return true;
}

// Resolves the target as text, starting from the folder the link is in. For the member
// "lib/x/link" the start is lib, x: the target "../../y" pops both and ends at y, which is
// allowed, while "../../../y" has nothing left to pop and is refused.
bool is_safe_link_target(std::string_view member_path, std::string_view target) {
    if (target.empty() || target.starts_with('/')) {
        return false;
    }
    std::vector<std::string_view> segments;
    // A member path such as "." leaves no segments, and so no link name to drop below.
    if (!normalised_segments(member_path, segments) || segments.empty()) {
        return false;
    }
    segments.pop_back();  // the link itself: its target is relative to its folder
    return normalised_segments(target, segments);
}

Status extract_package(const std::filesystem::path& archive_path,
                       const std::filesystem::path& destination) {
    const std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    const std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) {
        return Error{"the update could not be unpacked: out of memory"};
    }
    // Only gzip and tar are enabled, so a package in another format fails to open or read.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Members are written under the destination's resolved path, so the writer's own refusals of
    // "..", of writing through links and of overwriting back up the member checks. Without
    // ARCHIVE_EXTRACT_PERM set-id and sticky bits are cleared.
    std::error_code resolved;
    // Fails if the destination does not exist, so the caller has to create it first. Resolving it
    // also matters because the writer's symlink check could otherwise stumble over a link in the
    // destination's own path.
    const auto root = std::filesystem::canonical(destination, resolved);
    if (resolved) {
        return Error{"the update could not be unpacked: no staging folder"};
    }
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return Error{std::string("the update package cannot be read: ") +
                     archive_error_string(reader.get())};
    }
    archive_entry* entry = nullptr;
    while (true) {
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF) {
            break;
        }
        if (next != ARCHIVE_OK) {
            return Error{std::string("the update package is damaged: ") +
                         archive_error_string(reader.get())};
        }
        // Must come before the path is rewritten: the check expects the relative path from the
        // archive and refuses absolute ones. Joining an absolute path to root would discard root.
        VELMO_RETURN_IF_ERROR(check_member(entry));
        const std::string member = archive_entry_pathname(entry);
        archive_entry_set_pathname(entry, (root / member).c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return Error{std::string("the update could not be unpacked: ") +
                         archive_error_string(writer.get())};
        }
        // Folders, links and empty files carry no data to copy.
        if (archive_entry_size(entry) > 0) {
            VELMO_RETURN_IF_ERROR(copy_data(reader.get(), writer.get()));
        }
        // Finishing each member here ties a late write error to this step instead of the next
        // header.
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return Error{std::string("the update could not be unpacked: ") +
                         archive_error_string(writer.get())};
        }
    }
    // The writer leaves some work, such as folder times, until it closes. Closing explicitly makes
    // a failure visible, since the deleter ignores the result of freeing the handle.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return Error{std::string("the update could not be unpacked: ") +
                     archive_error_string(writer.get())};
    }
    return Status::success();
}

Status check_package_layout(const std::filesystem::path& folder) {
    struct stat status {};
    const auto executable = folder / kHostExecutableName;
    // lstat does not follow links, so a symlink under the executable's name is refused even if it
    // leads to a real program. The mode is read only after lstat has succeeded, and the owner's
    // execute bit must be set.
    if (::lstat(executable.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & S_IXUSR) == 0) {
        return Error{"the update package holds no client executable"};
    }
    return Status::success();
}

}  // namespace velmo::updater
