/*
 * Answers three bridge commands by validating the call and returning JSON null or an error.
 * register_commands ties each command name to a handler. A handler compares the calling window's
 * label with the main window's before it parses anything, so a call from another window gets the
 * caller error even if its arguments are malformed.
 */
#include "windows_titlebar/windows_titlebar.h"

#include <limits>

#include "config/windows.h"

namespace velmo::windows_titlebar {
namespace {

constexpr const char* kSnapLayoutCallerMessage =
    "the snap-layout bridge is only available to the main window";
constexpr const char* kSystemMenuCallerMessage =
    "the system menu bridge is only available to the main window";

bool from_main_window(const bridge::CommandCall& call) {
    return call.window_label == config::kMainWindowLabel;
}

bridge::CommandResult set_snap_rect(const bridge::CommandCall& call) {
    if (!from_main_window(call)) {
        return Error{kSnapLayoutCallerMessage};
    }
    VELMO_ASSIGN_OR_RETURN(auto rect, call.arguments.required<PhysicalRect>("rect"));
    // Width and height are unsigned 32-bit values, so they can exceed the signed maximum of
    // 2147483647; 4294967295 parses but is rejected below.
    constexpr auto kWin32Limit =
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    // Tested before the upper limit, so a 0 by 4294967295 rectangle reports the size error.
    if (rect.width == 0 || rect.height == 0) {
        return Error{"the snap-layout rectangle must have a positive size"};
    }
    if (rect.width > kWin32Limit || rect.height > kWin32Limit) {
        return Error{"the snap-layout rectangle is outside the Win32 coordinate range"};
    }
    return nlohmann::json(nullptr);
}

bridge::CommandResult clear_snap_rect(const bridge::CommandCall& call) {
    if (!from_main_window(call)) {
        return Error{kSnapLayoutCallerMessage};
    }
    return nlohmann::json(nullptr);
}

bridge::CommandResult show_system_menu(const bridge::CommandCall& call) {
    if (!from_main_window(call)) {
        return Error{kSystemMenuCallerMessage};
    }
    // The parsed position is dropped; only a parse failure matters here.
    VELMO_RETURN_IF_ERROR(call.arguments.required<PhysicalPosition>("position"));
    return nlohmann::json(nullptr);
}

}  // namespace

void register_commands(bridge::CommandRegistry& registry) {
    registry.add_synchronous("windows_titlebar_set_snap_rect", set_snap_rect);
    registry.add_synchronous("windows_titlebar_clear_snap_rect", clear_snap_rect);
    registry.add_synchronous("windows_titlebar_show_system_menu", show_system_menu);
}

}  // namespace velmo::windows_titlebar
