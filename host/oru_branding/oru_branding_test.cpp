/*
 * Checks how the sign-in and workspace scripts are built from templates, host names, the logo and
 * an optional automatic login. The tests go from the parts to the whole: first the login
 * expression, then substitution in small templates, then the real scripts and their page wrappers.
 * Several inputs contain placeholder text themselves, because text that has been inserted must not
 * be substituted again.
 */
#include "oru_branding/oru_branding.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmo::oru_branding {
namespace {

const ServiceHosts kHosts{"passport.oru-design.test", "editor.oru-design.test"};

TEST(AutoLoginConfig, AwkwardPasswordsRoundTripAsOneExpression) {
    // Quotes and backslashes could end a string literal early, U+2028 and U+2029 count as line
    // ends in older JavaScript, and the last entry holds a real tab and newline.
    const std::string passwords[] = {
        R"(it's "quoted" \ back)",          "line\u2028separator\u2029paragraph", "</script><!--",
        std::string(kAutoLoginPlaceholder), std::string(kLogoPlaceholder),        "tab\tnew\nline",
    };
    for (const auto& password : passwords) {
        const std::string config = auto_login_config(AutoLogin{"velmo-sh-xh-001", password});
        EXPECT_EQ(config.find('\n'), std::string::npos);
        EXPECT_EQ(config.find("\u2028"), std::string::npos);
        EXPECT_EQ(config.find("\u2029"), std::string::npos);
        const auto parsed = nlohmann::ordered_json::parse(config);
        // ordered_json keeps the order of the text, so this checks which key was written first;
        // plain json would sort "password" ahead.
        EXPECT_EQ(parsed.begin().key(), "username");
        EXPECT_EQ(parsed.at("username"), "velmo-sh-xh-001");
        EXPECT_EQ(parsed.at("password"), password);
    }
    EXPECT_EQ(auto_login_config(std::nullopt), "null");
}

TEST(Assemble, ReplacesHostsThenLogoThenCredentialsAndNothingTheyInserted) {
    const std::string sign_in =
        "host=__VELMO_ORU_SIGN_IN_HOST__ logo=__VELMO_LOGO_DATA_URI__ "
        "config=__VELMO_ORU_AUTO_LOGIN_CONFIG__";
    const std::string workspace = "editor=__VELMO_ORU_EDITOR_HOST__ logo=__VELMO_LOGO_DATA_URI__";
    // If the logo were replaced after the credentials, or the result scanned twice, this password
    // would come out changed.
    const std::string password = "__VELMO_LOGO_DATA_URI__ __VELMO_ORU_AUTO_LOGIN_CONFIG__";
    const std::string script = assemble(sign_in, workspace, kHosts, "data:image/png;base64,AAAA",
                                        AutoLogin{"u", password});
    EXPECT_EQ(script,
              "host=passport.oru-design.test logo=data:image/png;base64,AAAA "
              "config={\"username\":\"u\",\"password\":\"__VELMO_LOGO_DATA_URI__ "
              "__VELMO_ORU_AUTO_LOGIN_CONFIG__\"}\n"
              "editor=editor.oru-design.test logo=data:image/png;base64,AAAA");
}

TEST(ScriptWithAutoLogin, LeavesNoPlaceholderInTheShippedScripts) {
    const std::string script = script_with_auto_login(kHosts, std::nullopt);
    for (const std::string_view placeholder : {kSignInHostPlaceholder, kEditorHostPlaceholder,
                                               kLogoPlaceholder, kAutoLoginPlaceholder}) {
        EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
    }
    EXPECT_NE(script.find("var AUTO_LOGIN = null;"), std::string::npos);
    EXPECT_NE(script.find("'" + logo_data_uri() + "'"), std::string::npos);
}

TEST(LogoDataUri, IsPaddedBase64OfThePng) {
    const std::string uri = logo_data_uri();
    // Fatal, because the unsigned subtraction below relies on the prefix being there.
    ASSERT_TRUE(uri.starts_with("data:image/png;base64,iVBORw0KGgo"));
    EXPECT_EQ((uri.size() - std::string_view("data:image/png;base64,").size()) % 4, 0u);
}

TEST(PageScripts, RunInTheirOwnWorldAfterTheLabel) {
    const auto scripts = page_scripts("ai-oru-design", kHosts, std::nullopt);
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0].source.find("{label: \"ai-oru-design\"}"), std::string::npos);
    for (const auto& script : scripts) {
        EXPECT_EQ(script.world, kScriptWorld);
    }
}

}  // namespace
}  // namespace velmo::oru_branding
