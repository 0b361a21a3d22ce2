#pragma once

#include "bridge/command_registry.h"

namespace velmo::windows_titlebar {

// The three caption-bar commands. This host draws no caption bar of its own: they check their
// caller and arguments and otherwise do nothing.
void register_commands(bridge::CommandRegistry& registry);

}  // namespace velmo::windows_titlebar
