#pragma once

namespace velmo {

struct RunOptions {
    // Test-only host: WebKitWebDriver may drive the web views. The shipped host never sets it.
    bool automation = false;
};

// Runs the desktop host: builds the application context, creates the windows and runs the
// event loop until the application exits. Returns the process exit status.
int run(const RunOptions& options = {});

}  // namespace velmo
