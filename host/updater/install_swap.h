#pragma once

// Putting an unpacked client in place of the installed one without a moment in which neither
// exists: both folders are exchanged in one rename where the file system allows it; elsewhere the
// old folder moves aside, the new one moves in, and the old one moves back if that fails. The old
// copy is deleted only after the new one is in place.

#include <filesystem>
#include <functional>

#include "core/result.h"

namespace velmo::updater {

// The renames the swap is made of, replaceable so tests can make each one fail. Each answers 0 or
// an errno value.
struct SwapOperations {
    std::function<int(const std::filesystem::path&, const std::filesystem::path&)> exchange;
    std::function<int(const std::filesystem::path&, const std::filesystem::path&)> rename;
};

SwapOperations system_swap_operations();

// Whether an errno value means the user may not change the folder (the privileged path may).
bool is_permission_error(int error);

enum class SwapFailure {
    None,
    NotPermitted,  // the user may not change the install folder: the privileged path may
    Other,
};

struct SwapOutcome {
    SwapFailure failure = SwapFailure::None;
    std::string message;
    explicit operator bool() const { return failure == SwapFailure::None; }
};

// Moves `staged` (a folder on the same file system) to `installed`; on success the previous
// install is gone and `staged` no longer exists. On failure `installed` is as it was.
SwapOutcome swap_into_place(const std::filesystem::path& staged,
                            const std::filesystem::path& installed,
                            const SwapOperations& operations = system_swap_operations());

// Sets the install folder's modification time to now, so the desktop notices the new client.
void touch_folder(const std::filesystem::path& folder);

}  // namespace velmo::updater
