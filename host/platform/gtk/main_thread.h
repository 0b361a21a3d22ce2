#pragma once

#include <functional>

namespace velmo::platform::gtk {

// Runs `task` on the thread of the default main context: at once when called there, else from
// the event loop. The task is freed even if the loop ends before it runs.
void invoke_on_main(std::function<void()> task);

// Queues `task` for the thread of the default main context and returns at once, also when called
// there. Tasks run in the order they were posted.
void post_on_main(std::function<void()> task);

}  // namespace velmo::platform::gtk
