/*
 * Exercises key generation with the real entropy source and with scripted ones, then the
 * comparison of keys. Scripted sources make the result predictable or force a failure, which the
 * system source cannot do on demand.
 */
#include "bridge/bridge_key.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "core/z85.h"

namespace velmo::bridge {
namespace {

TEST(BridgeKey, IsTwentyCharactersOfZ85FromSixteenFreshBytes) {
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        const auto key = generate_bridge_key();
        ASSERT_TRUE(key.ok()) << key.error();
        ASSERT_EQ(key.value().size(), kBridgeKeyLength);
        // Decoding proves that the text is valid Z85: 20 characters, five for every four bytes,
        // give back 16.
        const auto bytes = z85_decode(key.value());
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes.value().size(), kBridgeKeyBytes);
        seen.insert(key.value());
    }
    // A repeat among 32 random 128-bit keys is so unlikely that a smaller set means the bytes are
    // not fresh.
    EXPECT_EQ(seen.size(), 32u);
}

TEST(BridgeKey, EncodesTheBytesTheSourceGives) {
    // Writes 0, 1, 2 up to 15, so the expected key can be computed independently below.
    const RandomSource counting = [](std::span<std::uint8_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(i);
        }
        return true;
    };
    const auto key = generate_bridge_key(counting);
    ASSERT_TRUE(key.ok());
    std::array<std::uint8_t, 16> expected{};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(key.value(), z85_encode(expected).value());
}

TEST(BridgeKey, FailsAsAValueWhenTheEntropySourceFails) {
    const RandomSource broken = [](std::span<std::uint8_t>) { return false; };
    const auto key = generate_bridge_key(broken);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(), "the system entropy source failed");
}

// The wrong keys differ in the last character, lack it, or are empty. Two empty strings are equal
// yet must not match, so that an unset key admits nobody.
TEST(BridgeKey, MatchesOnlyTheExactKey) {
    const std::string key = "HelloWorldHelloWorld";
    EXPECT_TRUE(bridge_key_matches(key, key));
    EXPECT_FALSE(bridge_key_matches(key, "HelloWorldHelloWorle"));
    EXPECT_FALSE(bridge_key_matches(key, "HelloWorldHelloWorl"));
    EXPECT_FALSE(bridge_key_matches(key, ""));
    EXPECT_FALSE(bridge_key_matches("", ""));
}

}  // namespace
}  // namespace velmo::bridge
