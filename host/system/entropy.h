#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmo {

// Fills `out` from the system's entropy source; false when the source fails.
[[nodiscard]] bool fill_random(std::span<std::uint8_t> out);

// A fresh CSP nonce: 18 random bytes (144 bits) in Base64, or nothing when the entropy source
// fails.
std::optional<std::string> random_nonce();

}  // namespace velmo
