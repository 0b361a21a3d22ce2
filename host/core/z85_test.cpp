/*
 * Pins the text form of z85_encode and z85_decode with fixed strings, then checks that each undoes
 * the other and that malformed input gives an error result.
 */
#include "core/z85.h"

#include <gtest/gtest.h>

#include <array>

namespace velmo {
namespace {

TEST(Z85, EncodesThePublishedVector) {
    const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    const auto text = z85_encode(bytes);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(text.value(), "HelloWorld");

    const auto decoded = z85_decode("HelloWorld");
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(Z85, RoundTripsEveryByteValueAndTheExtremes) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
    }
    // These eight bytes make the last two groups: four zeros encode as 00000, and four 0xFF bytes,
    // worth 2^32 - 1, as %nSc0. The total is 264 bytes, so 330 characters.
    bytes.insert(bytes.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    const auto text = z85_encode(bytes);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value().size(), bytes.size() / 4 * 5);
    EXPECT_EQ(text.value().substr(text.value().size() - 10), "00000%nSc0");
    const auto decoded = z85_decode(text.value());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), bytes);

    EXPECT_EQ(z85_encode({}).value(), "");
}

TEST(Z85, RefusesMalformedInput) {
    const std::array<std::uint8_t, 3> three{1, 2, 3};
    EXPECT_FALSE(z85_encode(three).ok());

    struct Case {
        const char* description;
        std::string_view text;
    };
    // Apart from the first row, each text has 5 or 10 characters, so its length cannot be what
    // gets it refused. The NUL row passes its length explicitly because a plain literal would end
    // at the NUL, leaving four characters.
    const Case cases[] = {
        {"length not a multiple of 5", "Hello1"},
        {"space is outside the alphabet", "Hello Worl"},
        {"quote is outside the alphabet", "Hell\"World"},
        {"a NUL byte", std::string_view("Hell\0World", 10)},
        {"a byte above 0x7F", "Hell\xC3World"},
        {"group above 2^32 - 1 (%nSc1)", "%nSc1"},
        {"largest group (#####)", "#####"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(z85_decode(c.text).ok()) << c.description;
    }
}

}  // namespace
}  // namespace velmo
