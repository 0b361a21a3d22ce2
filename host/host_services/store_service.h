#pragma once

#include <filesystem>

#include "bridge/command_registry.h"

namespace velmo::host_services {

// Key-value store files inside the per-user data folder: load a store by file name, then read
// and change it by that name; nothing is written until "save".
void register_store_service(bridge::CommandRegistry& registry,
                            const std::filesystem::path& data_folder);

}  // namespace velmo::host_services
