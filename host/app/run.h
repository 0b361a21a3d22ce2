#pragma once

#include <functional>
#include <string>

#include "core/result.h"
#include "download_pipeline/download_command.h"

namespace velmo {

namespace bridge {
class CommandRegistry;
}

// Switches of the test-only host (host/automation/); the shipped host always runs the defaults.
struct RunOptions {
    // WebKitWebDriver may drive the web views.
    bool automation = false;
    // The main window gets no bridge, so the interface can never report readiness (tests of the
    // fail-open path).
    bool withhold_bridge = false;
    // Commands only the test-only host offers (benchmarks' byte movers), added after the host's
    // own.
    std::function<void(bridge::CommandRegistry&)> add_test_commands;
    // Takes the place of the system's URL opener, so tests see what would have been opened.
    std::function<Status(const std::string& url)> url_opener;
    // Takes the place of the system's save dialog, so tests choose where downloads go.
    download_pipeline::SaveDialog save_dialog;
    // Refuses the renames of a download's commit on a test's request.
    download_pipeline::RenameFault rename_fault;
};

// Runs the desktop host: builds the application context, creates the windows and runs the
// event loop until the application exits. Returns the process exit status.
int run(const RunOptions& options = {});

}  // namespace velmo
