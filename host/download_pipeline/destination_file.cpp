/*
 * Stages a download's bytes in the destination's folder and swaps them into place through calls
 * relative to one open folder descriptor, so each step acts on the same directory even if its path
 * changes meanwhile. The order is create, write as often as needed, sync_and_close, then commit.
 * The two descriptors and m_part_named record what exists at any moment, and the destructor cleans
 * up from them after a failure at any stage.
 */
#include "download_pipeline/destination_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace velmo::download_pipeline {
namespace {

constexpr std::string_view kNotPlaced = "无法保存到所选位置：";
constexpr std::string_view kNotMovedAside = "无法安全替换已有文件：";

std::string system_text(int error) {
    return std::system_category().message(error);
}

Error failure(std::string_view prefix, const std::string& detail) {
    return Error{std::string(prefix) + detail};
}

// An unnamed file in `folder`, or -1 where the file system has none (errno tells why).
int create_unnamed(int folder) {
    // Without O_EXCL here, a file opened with O_TMPFILE may be given a name later, which
    // link_part_name depends on.
    return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// A new file named `name`; refuses an existing file and a link of any kind in its place.
int create_exclusive(int folder, const std::string& name) {
    return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
}

}  // namespace

StagedFile::StagedFile(int folder, int file, std::string part_name, std::string destination_name,
                       bool unnamed)
    : m_folder(folder),
      m_file(file),
      m_part_name(std::move(part_name)),
      m_destination_name(std::move(destination_name)),
      m_unnamed(unnamed),
      m_part_named(!unnamed) {}

// The source is left with -1 descriptors and no name on disk, so its destructor does nothing.
// Otherwise it would close this object's descriptors and delete its temporary file.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_folder(std::exchange(other.m_folder, -1)),
      m_file(std::exchange(other.m_file, -1)),
      m_part_name(std::move(other.m_part_name)),
      m_destination_name(std::move(other.m_destination_name)),
      m_unnamed(other.m_unnamed),
      m_part_named(std::exchange(other.m_part_named, false)),
      m_folder_sync_error(std::move(other.m_folder_sync_error)) {}

// The folder is closed last because unlinkat needs it. For an unnamed file that was never linked
// in, the first close is what discards the data.
StagedFile::~StagedFile() {
    if (m_file >= 0) {
        ::close(m_file);
    }
    if (m_part_named) {
        ::unlinkat(m_folder, m_part_name.c_str(), 0);
    }
    if (m_folder >= 0) {
        ::close(m_folder);
    }
}

Result<StagedFile> StagedFile::create(const std::filesystem::path& destination,
                                      std::string part_name, bool unnamed_allowed) {
    // A bare name such as film.mp4 has an empty parent path, which open would refuse, so the
    // current directory stands in for it.
    const std::filesystem::path parent =
        destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return Error{system_text(errno)};
    }
    std::string destination_name = destination.filename().string();
    // Any failure to create an unnamed file leads to the named attempt, and only that attempt's
    // error is reported.
    if (const int file = unnamed_allowed ? create_unnamed(folder) : -1; file >= 0) {
        return StagedFile(folder, file, std::move(part_name), std::move(destination_name), true);
    }
    const int file = create_exclusive(folder, part_name);
    if (file < 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(folder);
        return Error{system_text(error)};
    }
    return StagedFile(folder, file, std::move(part_name), std::move(destination_name), false);
}

Status StagedFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // write may accept only part of the span: if it takes 4 of 10 bytes, the loop goes on with
        // the remaining 6. An interrupted call is repeated with the same span.
        const ssize_t written = ::write(m_file, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Error{system_text(errno)};
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return Status::success();
}

// Must succeed before commit: if the rename reached the disk ahead of the data, a crash could
// leave an empty or partial file under the destination's name.
Status StagedFile::sync_and_close() {
    if (::fsync(m_file) != 0) {
        return Error{system_text(errno)};
    }
    if (m_unnamed) {
        return Status::success();  // closing an unnamed file would delete it: commit closes it
    }
    // The member is cleared before the close, so the destructor does not close the same number
    // again, even when this close reports an error.
    const int file = std::exchange(m_file, -1);
    if (::close(file) != 0) {
        return Error{system_text(errno)};
    }
    return Status::success();
}

Status StagedFile::link_part_name() {
    // An unnamed file is linked in through its descriptor's entry in /proc, which needs no
    // privilege (linkat's AT_EMPTY_PATH does).
    const std::string self = "/proc/self/fd/" + std::to_string(m_file);
    // The /proc entry is a symbolic link, and AT_SYMLINK_FOLLOW makes linkat link the open file
    // rather than that entry. The new name is not followed: if anything already has it, even a
    // link, the call fails.
    if (::linkat(AT_FDCWD, self.c_str(), m_folder, m_part_name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return Error{system_text(errno)};
    }
    // From here the destructor has a name to remove if a later rename fails, and the descriptor
    // can go because the name now keeps the file alive.
    m_part_named = true;
    ::close(std::exchange(m_file, -1));
    return Status::success();
}

// Keeps the first folder sync error and lets the sequence go on, since the rename itself has
// already happened. commit reports it once the new file is in place.
void StagedFile::note_sync_failure() {
    if (::fsync(m_folder) != 0 && !m_folder_sync_error) {
        m_folder_sync_error = system_text(errno);
    }
}

Status StagedFile::rename_in_folder(const std::string& from, const std::string& to, RenameStep step,
                                    const RenameFault& fault) {
    // The fault is asked before the system call, so a refused step leaves the folder as it was.
    if (fault) {
        if (auto refused = fault(step)) {
            return Error{std::move(*refused)};
        }
    }
    if (::renameat(m_folder, from.c_str(), m_folder, to.c_str()) != 0) {
        return Error{system_text(errno)};
    }
    note_sync_failure();
    return Status::success();
}

Status StagedFile::commit(const DownloadMessages& messages, const std::string& backup_name,
                          const RenameFault& fault) {
    if (m_unnamed) {
        if (auto linked = link_part_name(); !linked) {
            return failure(kNotPlaced, linked.error());
        }
    }
    // Runs once the rename has used up the temporary name, so the destructor must no longer unlink
    // it. A folder sync error still makes commit fail here, although the new file is already at
    // the destination.
    const auto placed = [&]() -> Status {
        m_part_named = false;
        if (m_folder_sync_error) {
            return failure(messages.save, *m_folder_sync_error);
        }
        return Status::success();
    };

    const Status first =
        rename_in_folder(m_part_name, m_destination_name, RenameStep::Commit, fault);
    if (first) {
        return placed();
    }
    struct stat existing {};
    // With nothing at the destination there is nothing to move aside, so the first rename's error
    // is the one to report. AT_SYMLINK_NOFOLLOW makes a dangling link count as an existing entry.
    if (::fstatat(m_folder, m_destination_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return failure(kNotPlaced, first.error());
    }
    if (auto aside =
            rename_in_folder(m_destination_name, backup_name, RenameStep::MoveAside, fault);
        !aside) {
        return failure(kNotMovedAside, aside.error());
    }
    const Status second =
        rename_in_folder(m_part_name, m_destination_name, RenameStep::Commit, fault);
    // The backup is deleted only after the new file has taken the destination, so the old content
    // is not given up before then.
    if (second) {
        ::unlinkat(m_folder, backup_name.c_str(), 0);  // a backup left behind stays hidden
        note_sync_failure();
        return placed();
    }
    // The new file could not be placed, so the old one goes back. In both outcomes m_part_named is
    // still true and the destructor removes the temporary file.
    const Status restored =
        rename_in_folder(backup_name, m_destination_name, RenameStep::Restore, fault);
    if (restored) {
        return failure(messages.placed_restored, second.error());
    }
    return failure(messages.placed_backup_kept, second.error() + "；" + restored.error());
}

}  // namespace velmo::download_pipeline
