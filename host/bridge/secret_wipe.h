#pragma once

// Zeroing memory that held a secret (the refresh token), in a way the optimiser keeps.

#include <nlohmann/json.hpp>
#include <string>

namespace velmo::bridge {

// Zeroes the whole buffer of `text` (its capacity) and empties it.
void wipe(std::string& text);

// Zeroes every string inside `value`, keys excepted.
void wipe_strings(nlohmann::json& value);

}  // namespace velmo::bridge
