/*
 * Drives the opener command through a real registry, with a recording callback in place of the
 * system's opener. The parameterized cases compare the URL that callback receives, or the refusal
 * text when it must not run. Separate tests cover the argument checks, a failure of the opener
 * itself and the allow-list built from the compiled-in profile.
 */
#include "host_services/opener_service.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velmo::host_services {
namespace {

// Fixed origins keep the expected texts below independent of the profile the test binary was built
// with.
AllowListOrigins local_origins() {
    AllowListOrigins origins;
    origins.app_api_origin = "https://api.velmo.test";
    origins.cdn_host = "cdn.velmo.test";
    origins.maker_website_origin = "https://www.velmo-group.test";
    origins.brand_website_origin = "https://www.velmo.test";
    origins.sister_brand_website_origin = "https://www.movende.test";
    origins.design_editor_origin = "https://editor.oru-design.test";
    origins.design_xr_viewer_origin = "https://xr.oru-design.test";
    origins.camera_consumer_domains = {"ys7.test", "ezviz.test", "ezvizlife.test"};
    origins.camera_open_api_origin = "https://open.ys7.test";
    return origins;
}

// Holds a registry with only the opener command in it, together with what the callback saw. The
// callback captures `this`, so an Opener has to stay where it was built.
struct Opener {
    // Tasks given to the registry run at once on the calling thread, so no test needs an event
    // loop.
    Opener() : registry([](std::function<void()> task) { task(); }) {
        auto allow_list = url_opener_allow_list(local_origins());
        EXPECT_TRUE(allow_list.ok());
        register_opener_service(registry, std::move(allow_list).value(),
                                [this](const std::string& url) -> Status {
                                    // The URL is recorded before the failure is reported, so
                                    // `opened` shows attempts rather than successes. An empty
                                    // `failure` means the opener succeeds.
                                    opened.push_back(url);
                                    return failure.empty() ? Status::success() : Error{failure};
                                });
    }

    // Sends one call as window "main" and returns its answer. The final dereference relies on the
    // answer callback having run before dispatch returns, which the synchronous command and the
    // inline task runner provide.
    bridge::CommandResult call(nlohmann::json arguments) {
        auto parsed = CommandArguments::from_json("plugin:opener|open_url", std::move(arguments));
        EXPECT_TRUE(parsed.ok());
        std::optional<bridge::CommandResult> answer;
        const bool known = registry.dispatch(
            {.window_label = "main", .arguments = std::move(parsed).value(), .body = {}},
            [&](bridge::CommandResult result) { answer = std::move(result); });
        EXPECT_TRUE(known);
        return std::move(*answer);
    }

    bridge::CommandRegistry registry;
    std::vector<std::string> opened;
    std::string failure;
};

// One row per URL. Admitted rows leave `error` null and refused rows leave `opened` null, so each
// test run reads only the one that is set.
struct OpenerCase {
    const char* description;
    const char* url;
    const char* opened;  // what the system receives; nullptr when refused
    const char* error;
};

class OpenerTest : public ::testing::TestWithParam<OpenerCase> {};

TEST_P(OpenerTest, OpensOnlyWhatAllowListBAdmitsInCanonicalForm) {
    const OpenerCase& c = GetParam();
    Opener opener;
    const auto result = opener.call({{"url", c.url}});
    if (c.opened != nullptr) {
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value(), nullptr);
        // Comparing the whole vector also proves that the callback ran exactly once.
        EXPECT_EQ(opener.opened, std::vector<std::string>{c.opened});
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        // A refusal has to come before the callback: an error alone would not show that the system
        // was never asked.
        EXPECT_TRUE(opener.opened.empty());
    }
}

// In the canonical_form row the scheme and host are lowered and "%2e%2e" counts as "..", which
// removes "a" and leaves "/b". In the user_info row the text before "@" is only a user name, so
// the host checked is evil.test, and the error shows the URL without that name.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenerTest,
    ::testing::Values(
        OpenerCase{"brand_website", "https://www.velmo.test/story?x=1#top",
                   "https://www.velmo.test/story?x=1#top", nullptr},
        OpenerCase{"canonical_form_is_opened", "HTTPS://WWW.VELMO.TEST/a/%2e%2e/b",
                   "https://www.velmo.test/b", nullptr},
        OpenerCase{"camera_subdomain", "https://www.ys7.test/", "https://www.ys7.test/", nullptr},
        OpenerCase{"keyboard_settings",
                   "x-apple.systempreferences:com.apple.Keyboard-Settings.extension",
                   "x-apple.systempreferences:com.apple.Keyboard-Settings.extension", nullptr},
        OpenerCase{"mailto", "mailto:sales@velmo.test", nullptr,
                   "URL not allowed by the URL opener's allow-list: mailto:"},
        OpenerCase{"plain_http", "http://www.velmo.test/", nullptr,
                   "URL not allowed by the URL opener's allow-list: http://www.velmo.test/"},
        OpenerCase{"user_info", "https://www.velmo.test@evil.test/", nullptr,
                   "URL not allowed by the URL opener's allow-list: https://evil.test/"},
        OpenerCase{"file", "file:///etc/passwd", nullptr,
                   "URL not allowed by the URL opener's allow-list: file:///etc/passwd"}),
    [](const auto& test_case) { return std::string(test_case.param.description); });

TEST(OpenerService, ArgumentsAreCheckedBeforeAnythingOpens) {
    Opener opener;
    auto missing = opener.call(nlohmann::json::object());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `url` for command `plugin:opener|open_url`: command "
              "plugin:opener|open_url missing required key url");
    // The URL here is an admitted one, so the refusal can only come from `with`.
    auto chosen = opener.call({{"url", "https://www.velmo.test/"}, {"with", "firefox"}});
    ASSERT_FALSE(chosen.ok());
    EXPECT_EQ(chosen.error(), "opening with a chosen program is not allowed");
    EXPECT_TRUE(opener.opened.empty());
}

// The URL passes the allow-list, so the error can only come from the callback, and it must reach
// the caller word for word.
TEST(OpenerService, TheSystemsFailureIsTheCallersError) {
    Opener opener;
    opener.failure = "the system could not open the URL: no handler";
    auto result = opener.call({{"url", "https://www.velmo.test/"}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "the system could not open the URL: no handler");
}

TEST(OpenerService, TheBuiltInProfileGivesAnAllowList) {
    auto allow_list = built_in_url_opener_allow_list();
    ASSERT_TRUE(allow_list.ok()) << allow_list.error();
    EXPECT_FALSE(allow_list.value().check("mailto:sales@velmo.test").ok());
}

}  // namespace
}  // namespace velmo::host_services
