#pragma once

#include <array>
#include <string_view>

#include "platform/platform.h"

namespace velmo::config {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kSplashWindowLabel = "splashscreen";

// The two windows created at start: the main window (hidden, maximized, revealed by the startup
// handshake) and the splash window shown meanwhile.
std::array<platform::WindowSpec, 2> declared_windows(std::string_view page_origin);

}  // namespace velmo::config
