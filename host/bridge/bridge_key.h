#pragma once

// The per-launch bridge key: 16 bytes from the system entropy source, Z85-encoded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velmo::bridge {

// Number of random bytes behind a bridge key, and the length of the key's text.
inline constexpr std::size_t kBridgeKeyBytes = 16;
inline constexpr std::size_t kBridgeKeyLength = 20;

// Fills its argument with random bytes; false when the source fails.
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

// A fresh bridge key: 16 bytes from the system entropy source, Z85-encoded (20 characters).
// Fails when the entropy source fails; the caller decides whether the process can go on.
Result<std::string> generate_bridge_key();
Result<std::string> generate_bridge_key(const RandomSource& source);

// Compares a presented key with the launch's key in time independent of where they differ.
bool bridge_key_matches(std::string_view expected, std::string_view presented);

}  // namespace velmo::bridge
