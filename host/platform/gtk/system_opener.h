#pragma once

#include <string>

#include "core/result.h"

namespace velmo::platform::gtk {

// Hands a URL to the system, which opens it with the user's default program. Main thread only.
Status open_with_default_program(const std::string& url);

}  // namespace velmo::platform::gtk
