/*
 * Runs one table through both decoders, so a row shows side by side where they agree and where a
 * malformed escape parts them.
 */
#include "core/percent_decode.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

struct Case {
    std::string text;
    std::optional<std::string> strict;  // nothing: refused
    std::string lenient;
};

TEST(PercentDecode, StrictRefusesWhatLenientKeeps) {
    // The row with a zero byte passes a length of 3, since a plain literal would stop at the zero.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"%E4%BA%A7%2f%2F", "\xE4\xBA\xA7//", "\xE4\xBA\xA7//"},
        {"a%00b", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"100%", std::nullopt, "100%"},
        {"%4", std::nullopt, "%4"},
        {"%zz%41", std::nullopt, "%zzA"},
        {"%%41", std::nullopt, "%A"},
        {"%41%", std::nullopt, "A%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_decode(c.text), c.strict) << c.text;
        EXPECT_EQ(percent_decode_lenient(c.text), c.lenient) << c.text;
    }
}

}  // namespace
}  // namespace velmo
