#pragma once

#include "core/result.h"

namespace velmo::platform::gtk {

// Restarts the host: closes every window, so the event loop ends as it does when the user closes
// the last one, and once the process exits it runs its own executable again (/proc/self/exe)
// with the arguments it was started with. Main thread only.
Status restart_after_event_loop();

}  // namespace velmo::platform::gtk
