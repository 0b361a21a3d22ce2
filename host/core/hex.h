#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmo {

// `bytes` as lower-case hexadecimal digits, two per byte.
std::string lowercase_hex(std::span<const std::uint8_t> bytes);

}  // namespace velmo
