/*
 * Checks the white-space trimming and the length rule with two tables of cases, each run through
 * one parameterised test. The trimming table calls trim_unicode_white_space directly, while the
 * token table goes through acceptable_refresh_token and so covers the encoding check, the trimming
 * and the byte bounds together.
 */
#include "secure_session/refresh_token_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo::secure_session {
namespace {

struct TrimCase {
    // Becomes part of the generated test's name, so it must be unique within its table and hold
    // only letters, digits or underscores.
    const char* description;
    std::string input;
    std::string expected;
};

class Trimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_unicode_white_space(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Trimming,
    ::testing::Values(
        TrimCase{"AsciiSpaceTabAndLineFeeds", " \t\n abc \r\n\v\f", "abc"},
        TrimCase{"InnerWhiteSpaceStays", "  a b\nc  ", "a b\nc"},
        TrimCase{"IdeographicSpace", "\u3000token\u3000", "token"},
        TrimCase{"NoBreakSpaceAndNextLine", "\u00a0\u0085token\u00a0", "token"},
        TrimCase{"LineAndParagraphSeparators", "\u2028token\u2029", "token"},
        TrimCase{"EnQuadToHairSpaceAndNarrowNoBreak", "\u2000\u200atoken\u202f\u205f", "token"},
        TrimCase{"OghamSpaceMark", "\u1680token", "token"},
        // Not White_Space: the byte-order mark, zero-width space, Mongolian vowel separator.
        TrimCase{"ByteOrderMarkStays", "\ufefftoken\ufeff", "\ufefftoken\ufeff"},
        TrimCase{"ZeroWidthSpaceStays", "\u200btoken\u200b", "\u200btoken\u200b"},
        TrimCase{"MongolianVowelSeparatorStays", "\u180etoken", "\u180etoken"},
        TrimCase{"MultiByteTextAtTheEdges", " 令牌 ", "令牌"},
        TrimCase{"OnlyWhiteSpace", " \u3000\n", ""}, TrimCase{"Empty", "", ""}),
    [](const auto& test_case) { return std::string(test_case.param.description); });

struct TokenCase {
    const char* description;
    std::string token;
    bool accepted;
    std::string stored;  // when accepted
};

// Counts units, not bytes: repeat("令", 11) gives 33 bytes, since that character takes three.
std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.append(unit);
    }
    return text;
}

class TokenLength : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenLength, CountsUtf8BytesAfterTrimming) {
    const auto accepted = acceptable_refresh_token(GetParam().token);
    if (GetParam().accepted) {
        EXPECT_EQ(accepted, GetParam().stored);
    } else {
        // An empty view is the only sign of refusal. An accepted token cannot be empty, as it has
        // at least 32 bytes.
        EXPECT_TRUE(accepted.empty()) << "accepted " << accepted.size() << " bytes";
    }
}

// The bounds are probed from both sides: 31 and 32 bytes, 512 and 513. PaddingDoesNotCount has 3 +
// 31 + 6 = 40 bytes before trimming and 31 after it, so it is refused.
// PaddingAroundTheLongestToken starts with 516 bytes and is accepted at 512. InvalidUtf8 is 41
// bytes long, within the bounds, so only the encoding check can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenLength,
    ::testing::Values(
        TokenCase{"FortyCharactersInSpacesAndALineFeed", "  " + repeat("a", 40) + " \n", true,
                  repeat("a", 40)},
        TokenCase{"ThirtyOneBytes", repeat("b", 31), false, ""},
        TokenCase{"ThirtyTwoBytes", repeat("b", 32), true, repeat("b", 32)},
        TokenCase{"FiveHundredTwelveBytes", repeat("c", 512), true, repeat("c", 512)},
        TokenCase{"FiveHundredThirteenBytes", repeat("c", 513), false, ""},
        TokenCase{"PaddingDoesNotCount", "\u3000" + repeat("d", 31) + "\u3000\u3000", false, ""},
        TokenCase{"PaddingAroundTheLongestToken", "\n" + repeat("e", 512) + "\u3000", true,
                  repeat("e", 512)},
        TokenCase{"TwoHundredChineseCharactersAre600Bytes", repeat("令", 200), false, ""},
        TokenCase{"ElevenChineseCharactersAre33Bytes", repeat("令", 11), true, repeat("令", 11)},
        TokenCase{"TenChineseCharactersAre30Bytes", repeat("令", 10), false, ""},
        TokenCase{"InvalidUtf8", repeat("f", 40) + "\xff", false, ""},
        TokenCase{"OnlyWhiteSpace", repeat(" ", 100), false, ""}),
    [](const auto& test_case) { return std::string(test_case.param.description); });

}  // namespace
}  // namespace velmo::secure_session
