#include "bridge/bridge_key.h"

#include <sodium.h>

#include <array>

#include "core/z85.h"
#include "system/entropy.h"

namespace velmo::bridge {

Result<std::string> generate_bridge_key() {
    return generate_bridge_key(&fill_random);
}

Result<std::string> generate_bridge_key(const RandomSource& source) {
    std::array<std::uint8_t, kBridgeKeyBytes> bytes{};
    if (!source(bytes)) {
        return Error{"the system entropy source failed"};
    }
    auto key = z85_encode(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return key;
}

bool bridge_key_matches(std::string_view expected, std::string_view presented) {
    // The length of a key is public (always 20); only its content must not leak through timing.
    if (expected.size() != presented.size() || expected.empty()) {
        return false;
    }
    return sodium_memcmp(expected.data(), presented.data(), expected.size()) == 0;
}

}  // namespace velmo::bridge
