#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "bridge/command_registry.h"
#include "platform/platform.h"

namespace velmo::host_services {

// Window queries and operations ("plugin:window|<operation>"), always acting on the window whose
// page made the call. Each runs on the main thread; state changes go through the window system
// and so show in later queries once it has acted.
// set_fullscreen answers once the window system reports the new state, or fails after
// kFullScreenBound.
void register_window_service(bridge::CommandRegistry& registry, platform::Application& app);

inline constexpr std::chrono::milliseconds kFullScreenBound{3000};

// The window events a page receives about its own window: its inner size in physical pixels
// ({width, height}) after a resize, and whether it is full screen ({fullScreen}) after a change.
inline constexpr std::string_view kResizedEvent = "velmo://window/resized";
inline constexpr std::string_view kFullScreenChangedEvent = "velmo://window/full-screen-changed";

// Main thread: delivers the event for `change` to the page of window `label` in script world
// `world`.
void report_window_change(platform::Application& app, const std::string& world,
                          const std::string& label, platform::WindowChange change);

}  // namespace velmo::host_services
