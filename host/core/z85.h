#pragma once

// Z85, the ZeroMQ base-85 text encoding (ZeroMQ RFC 32), and the per-launch bridge key made with
// it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velmo {

// Encodes `bytes`, whose length must be a multiple of 4, as 5 characters per 4 bytes.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Decodes Z85 text, whose length must be a multiple of 5; any character outside the alphabet, or a
// group worth more than 2^32 - 1, is an error.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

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

}  // namespace velmo
