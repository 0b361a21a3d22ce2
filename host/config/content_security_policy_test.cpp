/*
 * Pins the generated policy source by source against the example deployment profile, and checks
 * duplicate handling and the refusal of an incomplete profile. The production test spells out the
 * full lists, while the development test derives its expectation from the production policy and so
 * checks just the difference. Both go through `example_profile`, which reads a JSON file from the
 * source tree, so an edit to an origin there has to be matched by the literals here.
 */
#include "config/content_security_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmo::config {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The path starts from VELMO_SOURCE_DIR, so the result does not depend on the directory the tests
// are run from. The profile goes through the same parser as the built-in one.
DeploymentProfile example_profile() {
    std::ifstream in(std::string(VELMO_SOURCE_DIR) + "/config/deployment.example.json");
    std::stringstream text;
    text << in.rdbuf();
    auto profile = parse_deployment_profile(text.str());
    // The message is chosen by a condition so that error() is read only after a failed parse. Its
    // text then shows which part of the JSON was refused.
    EXPECT_TRUE(profile.ok()) << (profile.ok() ? "" : profile.error());
    return std::move(profile).value();
}

// A missing directive becomes an empty list, so a comparison with expected sources fails with a
// readable message instead of dereferencing null. Absent and empty directives look the same
// through this helper.
std::vector<std::string> sources(const ContentSecurityPolicy& policy, std::string_view directive) {
    const auto* found = policy.sources(directive);
    return found ? *found : std::vector<std::string>{};
}

TEST(ProductionPolicy, ListsEveryDirectiveWithTheConfiguredOrigins) {
    const auto policy = build_content_security_policy(example_profile(), PolicyMode::Production);

    // ElementsAre compares both order and length, so a source that is added, lost or moved in the
    // builder fails here.
    EXPECT_THAT(sources(policy, "default-src"), ElementsAre("'self'"));
    EXPECT_THAT(sources(policy, "base-uri"), ElementsAre("'self'"));
    EXPECT_THAT(sources(policy, "object-src"), ElementsAre("'none'"));
    EXPECT_THAT(sources(policy, "frame-ancestors"), ElementsAre("'none'"));
    EXPECT_THAT(sources(policy, "form-action"), ElementsAre("'self'"));
    EXPECT_THAT(sources(policy, "script-src"),
                ElementsAre("'self'", "'wasm-unsafe-eval'", "https://player.ys7.example"));
    EXPECT_THAT(sources(policy, "style-src"), ElementsAre("'self'", "'unsafe-inline'"));
    EXPECT_THAT(sources(policy, "font-src"), ElementsAre("'self'", "data:"));
    EXPECT_THAT(sources(policy, "worker-src"),
                ElementsAre("'self'", "blob:", "https://player.ys7.example"));
    EXPECT_THAT(sources(policy, "img-src"),
                ElementsAre("'self'", "data:", "blob:", "asset:", "http://asset.localhost",
                            "https://cdn.velmo.example", "https://docimg.velmo-ai.example",
                            "https://www.velmo-group.example", "https://www.velmo.example",
                            "https://www.movende.example", "https://*.oru-design.example",
                            "https://*.ys7img.example", "https://player.ys7.example"));
    // The primary domain appears twice, without a port and with ":*". The two streaming domains
    // follow with the plain form alone.
    EXPECT_THAT(sources(policy, "media-src"),
                ElementsAre("'self'", "blob:", "asset:", "http://asset.localhost",
                            "https://cdn.velmo.example", "https://vod.velmo.example",
                            "https://*.ys7.example", "https://*.ys7.example:*",
                            "https://*.ezvizlife.example", "https://*.ys7cloud.example"));
    // The order mirrors the builder: fixed and service sources, then the camera domains as
    // primary, streaming and other, then the player origin. The primary contributes four entries
    // and each other domain two, an https and wss pair.
    EXPECT_THAT(sources(policy, "connect-src"), ElementsAreArray({"'self'",
                                                                  "ipc:",
                                                                  "http://ipc.localhost",
                                                                  "https://ipc.localhost",
                                                                  "https://cdn.velmo.example",
                                                                  "https://vod.velmo.example",
                                                                  "https://api.velmo.example",
                                                                  "https://www.velmo-group.example",
                                                                  "https://*.oru-design.example",
                                                                  "https://*.ys7.example",
                                                                  "wss://*.ys7.example",
                                                                  "https://*.ys7.example:*",
                                                                  "wss://*.ys7.example:*",
                                                                  "https://*.ezvizlife.example",
                                                                  "wss://*.ezvizlife.example",
                                                                  "https://*.ys7cloud.example",
                                                                  "wss://*.ys7cloud.example",
                                                                  "https://*.ezviz.example",
                                                                  "wss://*.ezviz.example",
                                                                  "https://player.ys7.example"}));
    EXPECT_THAT(
        sources(policy, "frame-src"),
        ElementsAre("'self'", "https://www.velmo-group.example", "https://www.velmo.example",
                    "https://www.movende.example", "https://editor.oru-design.example",
                    "https://xr.oru-design.example", "https://passport.oru-design.example",
                    "https://dreamer.oru-design.example"));
}

// Both policies come from one profile, so a difference between them can come only from the mode.
TEST(DevelopmentPolicy, AddsInlineAndEvalScriptsAndTheLoopbackServers) {
    const auto profile = example_profile();
    const auto production = build_content_security_policy(profile, PolicyMode::Production);
    const auto development = build_content_security_policy(profile, PolicyMode::Development);

    // Appending to the production list also checks position: the two extra script sources have to
    // follow the production ones.
    auto expected_scripts = sources(production, "script-src");
    expected_scripts.insert(expected_scripts.end(), {"'unsafe-inline'", "'unsafe-eval'"});
    EXPECT_EQ(sources(development, "script-src"), expected_scripts);

    // The second entry is the first with its scheme exchanged for ws, which admits a WebSocket to
    // the development server. The third is the local application API.
    auto expected_connect = sources(production, "connect-src");
    expected_connect.insert(expected_connect.end(), {"http://127.0.0.1:1420", "ws://127.0.0.1:1420",
                                                     "http://127.0.0.1:4096"});
    EXPECT_EQ(sources(development, "connect-src"), expected_connect);
    // The image list stands for the directives that the development branch leaves alone.
    EXPECT_EQ(sources(development, "img-src"), sources(production, "img-src"));
}

// The third call repeats both directive and source. It has to leave default-src in first place
// with a single 'self', and the text ends without a semicolon.
TEST(ContentSecurityPolicy, RendersDirectivesInOrderWithoutDuplicates) {
    ContentSecurityPolicy policy;
    policy.add("default-src", "'self'");
    policy.add("img-src", "data:");
    policy.add("default-src", "'self'");
    EXPECT_EQ(policy.render(), "default-src 'self'; img-src data:");
}

// The JSON is well formed and has a name, so the refusal comes from absent settings and not from a
// syntax error.
TEST(DeploymentProfile, RefusesAProfileWithoutARequiredOrigin) {
    const auto parsed = parse_deployment_profile(R"({"profile": "production"})");
    // ASSERT stops the test here, because the next line reads error(), which needs a failed
    // result.
    ASSERT_FALSE(parsed.ok());
    // Matches just the fixed prefix, since the rest of the message is the JSON library's own
    // wording.
    EXPECT_THAT(parsed.error(), ::testing::HasSubstr("invalid deployment profile"));
}

}  // namespace
}  // namespace velmo::config
