/*
 * Replaces one client folder with another through renames supplied by the caller or by
 * system_swap_operations(). swap_into_place first tries the exchange and takes the slower route of
 * separate renames only when the errno says that exchanging is unsupported. Each rename reports 0
 * or an errno, which failed() turns into a SwapOutcome. Deletions go through remove_quietly, so a
 * leftover folder does not turn a finished swap into a failure.
 */
#include "updater/install_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmo::updater {
namespace {

SwapOutcome failed(int error, const char* what) {
    return {error == EACCES || error == EPERM || error == EROFS ? SwapFailure::NotPermitted
                                                                : SwapFailure::Other,
            std::string(what) + ": " + std::strerror(error)};
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

bool is_permission_error(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

SwapOperations system_swap_operations() {
    return {
        .exchange =
            [](const std::filesystem::path& from, const std::filesystem::path& to) {
                return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) ==
                               0
                           ? 0
                           : errno;
            },
        .rename =
            [](const std::filesystem::path& from, const std::filesystem::path& to) {
                return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
            },
    };
}

SwapOutcome swap_into_place(const std::filesystem::path& staged,
                            const std::filesystem::path& installed,
                            const SwapOperations& operations) {
    const int exchanged = operations.exchange(staged, installed);
    if (exchanged == 0) {
        // After the exchange this path holds the old client, so deleting it any earlier would
        // destroy the new one.
        remove_quietly(staged);  // now the previous install
        return {};
    }
    if (exchanged != EINVAL && exchanged != ENOSYS && exchanged != ENOTSUP) {
        return failed(exchanged, "the new client could not be moved into place");
    }
    // No exchange on this file system: move aside, move in, and move back on failure.
    std::filesystem::path aside = installed;
    // += extends the last name instead of adding a level: /opt/velmo becomes /opt/velmo.previous,
    // a sibling. The path must therefore not end in a slash.
    aside += ".previous";
    // A non-empty folder left here would make the rename below fail.
    remove_quietly(aside);
    if (const int moved = operations.rename(installed, aside); moved != 0) {
        return failed(moved, "the installed client could not be moved aside");
    }
    if (const int moved = operations.rename(staged, installed); moved != 0) {
        if (operations.rename(aside, installed) != 0) {
            return {SwapFailure::Other,
                    "the new client could not be moved into place, and the "
                    "previous one stays at " +
                        aside.string()};
        }
        // Reports the errno of the failed move in, since the move back succeeded.
        return failed(moved, "the new client could not be moved into place");
    }
    remove_quietly(aside);
    return {};
}

void touch_folder(const std::filesystem::path& folder) {
    ::utimensat(AT_FDCWD, folder.c_str(), nullptr, 0);
}

}  // namespace velmo::updater
