#pragma once

#include <string_view>

namespace velmo {

// Writes one line to standard error in a single write, so lines from threads never interleave.
void write_diagnostic(std::string_view line);

}  // namespace velmo
