#include "core/ascii.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(AsciiCase, LowersOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lowercase("Content-TYPE: X-Velmo-1"), "content-type: x-velmo-1");
    // "ÄÖ" in UTF-8 and the bytes on either side of 'A'..'Z' stay as they are.
    EXPECT_EQ(ascii_lowercase("\xC3\x84\xC3\x96@[`{"), "\xC3\x84\xC3\x96@[`{");
    EXPECT_EQ(ascii_lowercase(""), "");
}

TEST(AsciiCase, ComparesIgnoringAsciiCaseOnly) {
    EXPECT_TRUE(equals_ignoring_ascii_case("%2E%2e", "%2e%2E"));
    EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
    EXPECT_FALSE(equals_ignoring_ascii_case("abc", "abcd"));
    EXPECT_FALSE(equals_ignoring_ascii_case("@", "`"));  // 0x40 and 0x60 differ by the case bit
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));  // Ä and ä are not ASCII
}

}  // namespace
}  // namespace velmo
