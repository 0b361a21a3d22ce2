#pragma once

#include <functional>
#include <string>

#include "core/result.h"

namespace velmo::platform::gtk {

// Hands a URL to the system, which opens it with the user's default program (the browser for
// web pages). Main thread only.
using SystemOpener = std::function<Status(const std::string& url)>;

// The opener in use: the system's, unless the test-only host replaced it.
SystemOpener system_opener();

// Test-only host: takes the place of the system's opener for the rest of the process, so tests
// can see what would have been opened without starting a browser. Call before the host runs.
void replace_system_opener(SystemOpener opener);

}  // namespace velmo::platform::gtk
