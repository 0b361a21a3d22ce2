#pragma once

// Z85, the ZeroMQ base-85 text encoding (ZeroMQ RFC 32).

#include <cstddef>
#include <cstdint>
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

}  // namespace velmo
