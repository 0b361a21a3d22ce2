#pragma once

// Unpacking a verified update package (a gzip-compressed tar archive holding the install folder's
// contents) into a staging folder, refusing anything that could reach outside it.

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace velmo::updater {

// Whether an archive member's path may be unpacked: relative, not empty, without ".." segments.
bool is_safe_member_path(std::string_view path);

// Whether a symbolic link at `member_path` pointing at `target` stays inside the folder.
bool is_safe_link_target(std::string_view member_path, std::string_view target);

// Unpacks `archive` into `destination`, an existing empty folder. Only folders, regular files and
// links that stay inside are accepted; absolute paths, "..", hard links, devices, pipes and
// sockets fail the whole package. Permission bits are kept without set-id or sticky bits.
Status extract_package(const std::filesystem::path& archive,
                       const std::filesystem::path& destination);

// The unpacked folder is a client: the host executable, as a regular executable file.
Status check_package_layout(const std::filesystem::path& folder);

// The host executable's name inside an install folder.
inline constexpr std::string_view kHostExecutableName = "velmo_desktop";

}  // namespace velmo::updater
