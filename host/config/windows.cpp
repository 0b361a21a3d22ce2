/*
 * Describes the two start windows as plain data, with page addresses built from the origin passed
 * in, so one set of settings serves both the embedded pages and the development server.
 */
#include "config/windows.h"

#include <string>

#include "config/identity.h"

namespace velmo::config {

std::array<platform::WindowSpec, 2> declared_windows(std::string_view page_origin) {
    const std::string origin(page_origin);
    platform::WindowSpec main_window{
        .label = std::string(kMainWindowLabel),
        .title = std::string(kProductName),
        .url = origin + "/index.html",
        .size = {1440, 900},
        .minimum_size = platform::LogicalSize{1024, 640},
        .centred = true,
        .maximized = true,
        .visible = false,
        .focused = false,
        .background = {0xEC, 0xE9, 0xE3, 0xFF},
    };
    platform::WindowSpec splash_window{
        .label = std::string(kSplashWindowLabel),
        .title = std::string(kProductName),
        .url = origin + "/splashscreen.html",
        .size = {440, 280},
        .minimum_size = std::nullopt,
        .centred = true,
        .visible = true,
        .focused = true,
        .resizable = false,
        .maximizable = false,
        .minimizable = false,
        .closable = false,
        .decorated = false,
        .shadow = false,
        .skip_task_switcher = true,
        .background = {0x17, 0x15, 0x12, 0xFF},
    };
    // The order is main window first, then splash; code that indexes the array depends on it.
    return {main_window, splash_window};
}

}  // namespace velmo::config
