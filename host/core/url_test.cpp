#include "core/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace velmo {
namespace {

using nlohmann::json;

bool names_http_scheme(const json& text) {
    if (!text.is_string()) {
        return false;
    }
    std::string s = text.get<std::string>();
    std::size_t start = 0;
    while (start < s.size() && static_cast<unsigned char>(s[start]) <= 0x20) {
        ++start;
    }
    std::string head;
    for (std::size_t i = start; i < s.size() && head.size() < 6; ++i) {
        if (s[i] != '\t' && s[i] != '\n' && s[i] != '\r') {
            head += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        }
    }
    return head.starts_with("http:") || head.starts_with("https:");
}

// Whether the text has a non-ASCII code point, as is or percent-encoded.
bool has_non_ascii(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            return true;
        }
        if (text[i] == '%' && i + 2 < text.size() &&
            std::string("89abcdefABCDEF").find(text[i + 1]) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Every case of the web platform's URL tests whose input or base is an http(s) URL. Cases whose
// expected success needs IDNA (a non-ASCII domain) are counted apart: this parser refuses such
// domains on purpose.
TEST(UrlParser, PassesTheWebPlatformTestsForHttpUrls) {
    std::ifstream file(std::string(VELMO_SHARED_TESTDATA) + "/wpt-url/urltestdata.json",
                       std::ios::binary);
    ASSERT_TRUE(file) << "urltestdata.json not found";
    std::stringstream text;
    text << file.rdbuf();
    const json cases = json::parse(text.str());

    int selected = 0;
    int passed = 0;
    int idna_exclusions = 0;
    for (const auto& c : cases) {
        if (!c.is_object() || !(names_http_scheme(c["input"]) || names_http_scheme(c["base"]))) {
            continue;
        }
        ++selected;
        const auto input = c["input"].get<std::string>();
        const bool expect_failure = c.value("failure", false);
        const std::string label = "input " + json(input).dump() + " base " + c["base"].dump();

        std::optional<Result<Url>> base;
        if (c["base"].is_string()) {
            base = parse_url(c["base"].get<std::string>());
        }
        if (base && !base->ok()) {
            EXPECT_TRUE(expect_failure) << label << ": base did not parse: " << base->error();
            passed += expect_failure ? 1 : 0;
            continue;
        }
        const auto url = base ? parse_url(input, base->value()) : parse_url(input);
        if (expect_failure) {
            EXPECT_FALSE(url.ok()) << label << ": parsed as " << url.value().href();
            passed += url.ok() ? 0 : 1;
            continue;
        }
        if (!url.ok() && url.error() == kInternationalDomainError) {
            EXPECT_TRUE(has_non_ascii(input)) << label << ": refused as international";
            ++idna_exclusions;
            continue;
        }
        if (!url.ok()) {
            ADD_FAILURE() << label << ": " << url.error();
            continue;
        }
        const Url& u = url.value();
        const std::pair<const char*, std::string> fields[] = {
            {"href", u.href()},       {"protocol", u.protocol()},  {"username", u.username},
            {"password", u.password}, {"host", u.host_and_port()}, {"hostname", u.hostname()},
            {"port", u.port_text()},  {"pathname", u.pathname()},  {"search", u.search()},
            {"hash", u.hash()},       {"origin", u.origin()},
        };
        bool all_equal = true;
        for (const auto& [name, actual] : fields) {
            if (!c.contains(name)) {
                continue;
            }
            const auto expected = c[name].get<std::string>();
            EXPECT_EQ(actual, expected) << label << ": " << name;
            all_equal = all_equal && actual == expected;
        }
        passed += all_equal ? 1 : 0;
        // Serialising and parsing again gives the same URL.
        const auto again = parse_url(u.href());
        ASSERT_TRUE(again.ok()) << label;
        EXPECT_EQ(again.value().href(), u.href()) << label;
    }
    std::printf("web platform URL tests for http(s): %d selected, %d passed, %d excluded (IDNA)\n",
                selected, passed, idna_exclusions);
    RecordProperty("selected", selected);
    RecordProperty("passed", passed);
    RecordProperty("idna_exclusions", idna_exclusions);
    EXPECT_GT(selected, 400);
    EXPECT_EQ(passed + idna_exclusions, selected);
}

TEST(UrlParser, ClassifiesOtherSchemes) {
    struct Case {
        const char* input;
        const char* scheme;
        bool has_host;
        const char* pathname;
        const char* origin;
    };
    const Case cases[] = {
        {"mailto:sales@velmo.test", "mailto", false, "sales@velmo.test", "null"},
        {"JavaScript:alert(1)", "javascript", false, "alert(1)", "null"},
        {"file:///etc/passwd", "file", true, "/etc/passwd", "null"},
        {"x-apple.systempreferences:com.apple.Keyboard-Settings.extension",
         "x-apple.systempreferences", false, "com.apple.Keyboard-Settings.extension", "null"},
        {"tel:+86-10-1234", "tel", false, "+86-10-1234", "null"},
        {"blob:https://www.velmo.test/4f1c", "blob", false, "https://www.velmo.test/4f1c",
         "https://www.velmo.test"},
        {"HTTPS://WWW.VELMO.TEST:443/A/%2e%2E/b", "https", true, "/b", "https://www.velmo.test"},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
        EXPECT_EQ(url.value().scheme, c.scheme) << c.input;
        EXPECT_EQ(url.value().host.has_value(), c.has_host) << c.input;
        EXPECT_EQ(url.value().pathname(), c.pathname) << c.input;
        EXPECT_EQ(url.value().origin(), c.origin) << c.input;
    }
}

TEST(UrlParser, RefusesInternationalDomainsButNotInternationalPaths) {
    for (const char* input : {"https://www.vеlmo.test/", "https://www.velmo.test%E3%80%82evil/",
                              "https://%E2%98%83/", "https://ｗｗｗ.velmo.test/"}) {
        const auto url = parse_url(input);
        ASSERT_FALSE(url.ok()) << input;
        EXPECT_EQ(url.error(), kInternationalDomainError) << input;
    }
    const auto path = parse_url("https://www.velmo.test/产品?q=沙发");
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(path.value().href(),
              "https://www.velmo.test/%E4%BA%A7%E5%93%81?q=%E6%B2%99%E5%8F%91");
}

}  // namespace
}  // namespace velmo
