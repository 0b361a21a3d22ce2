#pragma once

#include <string>
#include <string_view>

namespace velmo::bridge {

// The bridge's answers for calls that never reach a command.
std::string command_not_found_message(std::string_view command);
std::string command_not_allowed_message(std::string_view command);
std::string plugin_not_found_message(std::string_view plugin);

}  // namespace velmo::bridge
