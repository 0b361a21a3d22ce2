#include "bridge/refusals.h"

namespace velmo::bridge {

std::string command_not_found_message(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string command_not_allowed_message(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::string plugin_not_found_message(std::string_view plugin) {
    return "plugin " + std::string(plugin) + " not found";
}

}  // namespace velmo::bridge
