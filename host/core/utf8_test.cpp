#include "core/utf8.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmo {
namespace {

// The machine-readable cases of flenniken/utf8tests: "id:valid:ASCII", "id:valid hex:HEX" and
// "id:invalid hex:HEX:...".
struct Utf8Case {
    std::string id;
    bool valid;
    std::string bytes;
    std::string replaced;  // the expected output when replacing ill-formed sequences
};

std::string trim_ascii(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.erase(text.begin());
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

std::string from_hex(const std::string& hex) {
    std::string digits;
    for (const char c : hex) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        }
    }
    std::string bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<Utf8Case> load_utf8_cases() {
    std::ifstream file(VELMO_SHARED_TESTDATA "/utf8/utf8tests.txt", std::ios::binary);
    std::vector<Utf8Case> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, ':');) {
            fields.push_back(trim_ascii(field));
        }
        if (fields.size() < 3) {
            continue;
        }
        if (fields[1] == "valid") {
            cases.push_back({fields[0], true, fields[2], fields[2]});
        } else if (fields[1] == "valid hex") {
            cases.push_back({fields[0], true, from_hex(fields[2]), from_hex(fields[2])});
        } else if (fields[1] == "invalid hex" && fields.size() >= 5) {
            const std::string replaced = fields[4] == "nothing" ? "" : from_hex(fields[4]);
            cases.push_back({fields[0], false, from_hex(fields[2]), replaced});
        }
    }
    return cases;
}

TEST(Utf8Validation, AgreesWithTheUtf8TestsSuite) {
    const auto cases = load_utf8_cases();
    ASSERT_GT(cases.size(), 200u) << "the suite's data file was not read";
    for (const auto& utf8_case : cases) {
        EXPECT_EQ(is_valid_utf8(utf8_case.bytes), utf8_case.valid) << "case " << utf8_case.id;
    }
}

TEST(Utf8Replacement, ReplacesEachMaximalSubpartAsTheSuiteExpects) {
    const auto cases = load_utf8_cases();
    ASSERT_GT(cases.size(), 200u) << "the suite's data file was not read";
    for (const auto& utf8_case : cases) {
        EXPECT_EQ(replace_invalid_utf8(utf8_case.bytes), utf8_case.replaced)
            << "case " << utf8_case.id;
    }
}

TEST(Utf8Sequence, ReportsCodePointsAndTheLengthTaken) {
    struct Case {
        std::string bytes;
        Utf8Sequence expected;
    };
    const Case cases[] = {
        {"A", {U'A', 1, true}},
        {"\xE4\xBB\xA4", {U'\u4EE4', 3, true}},  // 令
        {"\xF0\x9F\x98\x80", {U'\U0001F600', 4, true}},
        {"\xE4\xBB", {0, 2, false}},          // truncated: both bytes are one subpart
        {"\xED\xA0\x80", {0, 1, false}},      // a surrogate: only the lead is taken
        {"\xF4\x90\x80\x80", {0, 1, false}},  // past U+10FFFF
        {"\x80", {0, 1, false}},
    };
    for (const auto& c : cases) {
        const Utf8Sequence got = decode_utf8_sequence(c.bytes);
        EXPECT_EQ(got.valid, c.expected.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.length, c.expected.length) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.code_point, c.expected.code_point) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace velmo
