/*
 * Draws 64 nonces and checks the length, alphabet and uniqueness of each.
 */
#include "system/entropy.h"

#include <gtest/gtest.h>

#include <set>

namespace velmo {
namespace {

TEST(RandomNonce, IsBase64OfAtLeast128BitsAndFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const auto nonce = random_nonce();
        ASSERT_TRUE(nonce.has_value());
        EXPECT_EQ(nonce->size(), 24u);  // 18 bytes, no padding
        EXPECT_EQ(nonce->find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
                  std::string::npos);
        seen.insert(*nonce);
    }
    // The set drops duplicates, so one repeated nonce would leave fewer than 64 entries.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace velmo
