#pragma once

#include <string_view>

namespace velmo::config {

// The version this executable reports. The build writes the project version into a slot of the
// executable ("velmo-version=" + version, NUL-padded to 64 bytes); release tooling may stamp
// another version into a built copy without rebuilding it, and the host reports what it says.
std::string_view running_version();

}  // namespace velmo::config
