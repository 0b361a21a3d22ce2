/*
 * Reveals the main window at startup, once, whether the interface asks for it or the timeout does.
 * Both routes end in complete_startup_once, where an atomic exchange on the shared phase picks one
 * caller to centre, show and focus the window and then close the splash. If the main window is
 * missing or cannot be shown, the phase goes back to Pending so that a later call can try again.
 * Other window failures only reach the diagnostics sink. Each window step runs on the main thread
 * and looks its window up anew.
 */
#include "startup/startup.h"

#include <string>

#include "config/windows.h"

namespace velmo::startup {
namespace {

using platform::Application;
using platform::Window;

// Runs one window operation on the main thread and waits for it. A window that no longer
// exists makes `operation` receive nullptr.
template <typename T>
T on_window(Application& app, std::string_view label, const std::function<T(Window*)>& operation) {
    // The optional lets T have no default constructor. The dereference below relies on the task
    // having run before run_on_main_thread returns, as does the capture by reference.
    std::optional<T> result;
    app.run_on_main_thread([&] { result = operation(app.find_window(label)); });
    return std::move(*result);
}

// Turns a missing window into an error, so a window that closes between two steps is reported
// instead of dereferenced.
Status with_window(Application& app, std::string_view label,
                   const std::function<Status(Window&)>& operation) {
    return on_window<Status>(app, label, [&](Window* window) -> Status {
        if (window == nullptr) {
            return Error{"window " + std::string(label) + " is gone"};
        }
        return operation(*window);
    });
}

void center_unless_maximized(Application& app, const DiagnosticSink& diagnostics) {
    const auto maximized =
        on_window<Result<bool>>(app, config::kMainWindowLabel, [](Window* window) -> Result<bool> {
            if (window == nullptr) {
                return Error{"window main is gone"};
            }
            return window->is_maximized();
        });
    // An unknown state counts as a reason not to move the window; the reveal still goes on.
    if (!maximized) {
        diagnostics("failed to read the main window maximized state: " + maximized.error());
        return;
    }
    if (maximized.value()) {
        return;
    }
    const Status centred =
        with_window(app, config::kMainWindowLabel, [](Window& window) { return window.center(); });
    if (!centred) {
        diagnostics("failed to center the main window before showing it: " + centred.error());
    }
}

void close_splash(Application& app, const DiagnosticSink& diagnostics) {
    // Asked separately so that having no splash window stays silent instead of being reported as a
    // failed close.
    const bool exists = on_window<bool>(app, config::kSplashWindowLabel,
                                        [](Window* window) { return window != nullptr; });
    if (!exists) {
        return;
    }
    const Status closed =
        with_window(app, config::kSplashWindowLabel, [](Window& window) { return window.close(); });
    if (closed) {
        return;
    }
    diagnostics("failed to close the splashscreen: " + closed.error());
    // A splash that cannot be closed is at least hidden, so it does not stay over the main window.
    const Status hidden =
        with_window(app, config::kSplashWindowLabel, [](Window& window) { return window.hide(); });
    if (!hidden) {
        diagnostics("failed to hide the splashscreen fallback: " + hidden.error());
    }
}

}  // namespace

Status complete_startup_once(Application& app, StartupState& state,
                             const DiagnosticSink& diagnostics) {
    StartupPhase expected = StartupPhase::Pending;
    // The strong form matters: a spurious failure of the weak one would report success with nobody
    // revealing the window.
    if (!state.phase.compare_exchange_strong(expected, StartupPhase::Revealing)) {
        return Status::success();
    }
    const bool main_exists = on_window<bool>(app, config::kMainWindowLabel,
                                             [](Window* window) { return window != nullptr; });
    if (!main_exists) {
        // Without this reset the phase would stay at Revealing and every later call would succeed
        // without doing anything.
        state.phase = StartupPhase::Pending;
        return Error{"main window is unavailable"};
    }
    center_unless_maximized(app, diagnostics);
    const Status shown =
        with_window(app, config::kMainWindowLabel, [](Window& window) { return window.show(); });
    if (!shown) {
        state.phase = StartupPhase::Pending;
        return Error{"failed to show the main window: " + shown.error()};
    }
    const Status focused =
        with_window(app, config::kMainWindowLabel, [](Window& window) { return window.focus(); });
    // The window is already visible, so a focus failure does not undo the reveal.
    if (!focused) {
        diagnostics("failed to focus the main window after showing it: " + focused.error());
    }
    close_splash(app, diagnostics);
    state.phase = StartupPhase::Revealed;
    return Status::success();
}

void run_fail_open(Application& app, StartupState& state, const DiagnosticSink& diagnostics,
                   const Sleep& sleep, const FailOpenTiming& timing) {
    sleep(timing.delay);
    if (state.phase == StartupPhase::Revealed) {
        return;
    }
    // The cast truncates: 10,000 ms prints as 10, and 1,500 ms would print as 1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timing.delay).count();
    diagnostics("frontend did not complete startup within " + std::to_string(seconds) +
                " seconds; revealing the main window");
    for (int attempt = 1; attempt <= timing.attempts; ++attempt) {
        const Status revealed = complete_startup_once(app, state, diagnostics);
        if (!revealed) {
            diagnostics("failed to reveal the main window from the startup timeout: " +
                        revealed.error());
        }
        // The phase decides, not the status: complete_startup_once also succeeds while another
        // caller is still revealing, and that caller may yet fail and return to Pending.
        if (state.phase == StartupPhase::Revealed) {
            return;
        }
        sleep(timing.pause);
    }
    diagnostics("startup timeout exhausted its retries before the main window became visible");
}

void arm_fail_open(Application& app, StartupState& state,
                   const std::function<void(std::function<void()>)>& spawn, Sleep sleep,
                   DiagnosticSink diagnostics) {
    // The task owns `sleep` and `diagnostics` but only refers to `app` and `state`, which must
    // outlive it.
    spawn([&app, &state, sleep = std::move(sleep), diagnostics = std::move(diagnostics)] {
        run_fail_open(app, state, diagnostics, sleep);
    });
}

void register_commands(bridge::CommandRegistry& registry, Application& app, StartupState& state,
                       DiagnosticSink diagnostics) {
    registry.add_asynchronous(
        "complete_startup",
        [&app, &state, diagnostics = std::move(diagnostics)](
            const bridge::CommandCall&) -> bridge::CommandResult {
            // A failed reveal becomes the command's error, so the interface can send the command
            // again.
            VELMO_RETURN_IF_ERROR(complete_startup_once(app, state, diagnostics));
            return nlohmann::json(nullptr);
        });
}

}  // namespace velmo::startup
