#pragma once

namespace velmo {

// Runs the desktop host: builds the application context, creates the windows and runs the
// event loop until the application exits. Returns the process exit status.
int run();

}  // namespace velmo
