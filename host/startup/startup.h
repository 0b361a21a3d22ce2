#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "bridge/command_registry.h"
#include "core/result.h"
#include "platform/platform.h"

namespace velmo::startup {

enum class StartupPhase : std::uint8_t {
    Pending = 0,    // not revealed and no reveal running
    Revealing = 1,  // one caller is running the reveal sequence
    Revealed = 2,   // the main window has been shown; final
};

// Process-wide startup phase, shared by the complete_startup command and the fail-open task.
struct StartupState {
    std::atomic<StartupPhase> phase{StartupPhase::Pending};
};

// Writes one diagnostic line (the sink adds the line feed).
using DiagnosticSink = std::function<void(std::string_view)>;

// Reveals the main window and closes the splash window, once. Only the caller that moves the
// phase from Pending runs the sequence; every other caller succeeds at once.
Status complete_startup_once(platform::Application& app, StartupState& state,
                             const DiagnosticSink& diagnostics);

struct FailOpenTiming {
    std::chrono::milliseconds delay{10'000};
    int attempts = 20;
    std::chrono::milliseconds pause{100};
};

using Sleep = std::function<void(std::chrono::milliseconds)>;

// The body of the fail-open task: waits, then reveals the main window if the interface has not.
void run_fail_open(platform::Application& app, StartupState& state,
                   const DiagnosticSink& diagnostics, const Sleep& sleep,
                   const FailOpenTiming& timing = {});

// Starts the fail-open task through `spawn` (the asynchronous runtime) and returns at once.
void arm_fail_open(platform::Application& app, StartupState& state,
                   const std::function<void(std::function<void()>)>& spawn, Sleep sleep,
                   DiagnosticSink diagnostics);

// Registers `complete_startup`: the interface's readiness signal (asynchronous, answers null).
void register_commands(bridge::CommandRegistry& registry, platform::Application& app,
                       StartupState& state, DiagnosticSink diagnostics);

}  // namespace velmo::startup
