// Fault injection: each rule changes what the next matching request gets, and only that;
// clearing or resetting restores normal answers.
#include <gtest/gtest.h>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

// Injects fault rules through the control endpoint and checks what the client then receives. The
// fixture resets the stack and keeps one undisturbed download, and tests compare faulted and
// recovered answers with it. A rule with no count is used up by the first request that matches it,
// so the usual order is inject, request, then request again to see the normal answer. Rules match
// on path and, where given, on host and method.
const std::string kOriginalPath = "/velmo/picture-gallery/originals/vp000002.jpg";
const std::string kOriginal = std::string(kCdn) + kOriginalPath;
// Kept without a host because rules match on the path alone, while requests put the CDN origin in
// front.
const std::string kCatalogPath =
    "/velmo/app-content/2026-08-04-v1/catalogs/VelmoCaseVideoCatalog.json";

class Faults : public ::testing::Test {
  protected:
    // The reset has to come before the download, or a rule left by an earlier test could spoil the
    // reference. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(stack().control("reset").status, 200);
        m_reference = stack().get(kOriginal);
        ASSERT_EQ(m_reference.status, 200);
    }
    // Adds one rule and expects 201. A failed ASSERT leaves just this helper, so the test itself
    // would carry on without its fault.
    void inject(nlohmann::json rule) {
        auto result = stack().control("faults", rule);
        ASSERT_EQ(result.status, 201) << result.body;
    }
    // The picture as served with no fault active, fetched anew for each test.
    HttpResult m_reference;
};

TEST_F(Faults, StatusWithJsonBodyAndRetryAfterHitsOnlyTheNextRequest) {
    inject({{"host", "cdn.velmo.test"},
            {"path", kOriginalPath},
            {"kind", "status"},
            {"status", 503},
            {"retryAfter", 7},
            {"code", "maintenance"},
            {"message", "维护中"},
            {"retryable", true}});
    auto faulted = stack().get(kOriginal);
    EXPECT_EQ(faulted.status, 503);
    // One rule value appears twice: as text in the Retry-After header and as a number in the body,
    // under the name retryAfterSeconds.
    EXPECT_EQ(faulted.header("retry-after"), "7");
    auto body = faulted.json();
    EXPECT_EQ(body.at("code"), "maintenance");
    EXPECT_EQ(body.at("message"), "维护中");
    EXPECT_EQ(body.at("retryAfterSeconds"), 7);
    // The same request gets the true bytes again, so the rule was spent by the one request before.
    EXPECT_EQ(stack().get(kOriginal).body, m_reference.body);
}

TEST_F(Faults, StatusVariantsOfTheBody) {
    // The three rules cover the other body forms: none at all, JSON nested under "error", and an
    // HTML page in place of JSON. Each is spent before the next is added, so they cannot mix.
    inject(
        {{"path", "/app/v1/velmo/auth/me"}, {"kind", "status"}, {"status", 500}, {"body", "none"}});
    auto empty = stack().get(std::string(kApi) + "auth/me");
    EXPECT_EQ(empty.status, 500);
    EXPECT_TRUE(empty.body.empty());
    inject({{"path", "/app/v1/velmo/auth/me"},
            {"kind", "status"},
            {"status", 429},
            {"wrapInError", true}});
    auto wrapped = stack().get(std::string(kApi) + "auth/me");
    EXPECT_EQ(wrapped.status, 429);
    // The rule names no code, so the default one is used.
    EXPECT_EQ(wrapped.json().at("error").at("code"), "injected_fault");
    inject(
        {{"path", "/app/v1/velmo/auth/me"}, {"kind", "status"}, {"status", 502}, {"body", "text"}});
    auto text = stack().get(std::string(kApi) + "auth/me");
    EXPECT_EQ(text.status, 502);
    EXPECT_EQ(text.header("content-type"), "text/html");
    // Without a token the real handler answers 401, which tells it apart from the injected 500,
    // 429 and 502.
    EXPECT_EQ(stack().get(std::string(kApi) + "auth/me").status, 401);
}

TEST_F(Faults, RedirectWrongTypeAndWrongDigest) {
    inject({{"path", kCatalogPath},
            {"kind", "redirect"},
            {"location", std::string(kCdn) + "/velmo/elsewhere.json"}});
    auto redirected = stack().get(std::string(kCdn) + kCatalogPath);
    // The client shows the redirect itself and does not follow it, so the target does not have to
    // exist.
    EXPECT_EQ(redirected.status, 302);
    EXPECT_EQ(redirected.header("location"), std::string(kCdn) + "/velmo/elsewhere.json");

    inject({{"path", kCatalogPath}, {"kind", "content-type"}, {"contentType", "text/plain"}});
    auto typed = stack().get(std::string(kCdn) + kCatalogPath);
    EXPECT_EQ(typed.status, 200);
    EXPECT_EQ(typed.header("content-type"), "text/plain");

    // The size stays the same and just the content differs, so a client that compares lengths
    // would accept it; it takes a digest check to notice.
    inject({{"path", kOriginalPath}, {"kind", "wrong-digest"}});
    auto corrupted = stack().get(kOriginal);
    EXPECT_EQ(corrupted.status, 200);
    EXPECT_EQ(corrupted.body.size(), m_reference.body.size());
    EXPECT_NE(corrupted.body, m_reference.body);
    EXPECT_EQ(stack().get(kOriginal).body, m_reference.body);
}

TEST_F(Faults, CutBodiesAndLyingLengths) {
    // The transfer breaks off early, so the client reports an error but still hands over the 1000
    // bytes it got.
    inject({{"path", kOriginalPath}, {"kind", "cut-body"}, {"afterBytes", 1000}});
    auto cut = stack().get(kOriginal);
    EXPECT_FALSE(cut.error.empty());
    EXPECT_EQ(cut.body, m_reference.body.substr(0, 1000));

    // The header promises 5000 bytes more than are sent. The client waits for the rest, which
    // never comes, and the transfer ends in an error.
    inject({{"path", kOriginalPath},
            {"kind", "wrong-length"},
            {"declaredLength", m_reference.body.size() + 5000}});
    auto longer = stack().get(kOriginal);
    EXPECT_FALSE(longer.error.empty());
    EXPECT_EQ(longer.header("content-length"), std::to_string(m_reference.body.size() + 5000));

    // With too small a length the client stops after 500 bytes and sees a complete transfer. No
    // error is raised, so the loss shows just in the content.
    inject({{"path", kOriginalPath}, {"kind", "wrong-length"}, {"declaredLength", 500}});
    auto shorter = stack().get(kOriginal);
    EXPECT_TRUE(shorter.error.empty()) << shorter.error;
    EXPECT_EQ(shorter.body, m_reference.body.substr(0, 500));
    EXPECT_EQ(stack().get(kOriginal).body, m_reference.body);
}

TEST_F(Faults, DelayAndThrottleKeepTheContent) {
    inject({{"path", kOriginalPath}, {"kind", "delay"}, {"delayMs", 50}});
    auto delayed = stack().get(kOriginal);
    // The elapsed time is not measured; the header is the proof that the rule was applied. The
    // small delay and the rate of 4 MiB per second keep the test short.
    EXPECT_EQ(delayed.header("x-devstack-fault"), "delay");
    EXPECT_EQ(delayed.body, m_reference.body);
    inject({{"path", kOriginalPath}, {"kind", "throttle"}, {"bytesPerSecond", 4 * 1024 * 1024}});
    auto throttled = stack().get(kOriginal);
    EXPECT_EQ(throttled.header("x-devstack-fault"), "throttle");
    EXPECT_EQ(throttled.body, m_reference.body);
}

TEST_F(Faults, RulesMatchHostMethodAndPrefixAndResetRestores) {
    // Its path pattern would cover the picture, so the host alone keeps this rule from applying. A
    // rule that does not match is not used up and stays in place beside those added below.
    inject({{"host", "api.velmo.test"}, {"path", "/velmo/*"}, {"kind", "status"}, {"status", 500}});
    EXPECT_EQ(stack().get(kOriginal).status, 200);  // another host
    inject({{"path", "/velmo/picture-gallery/*"},
            {"method", "POST"},
            {"kind", "status"},
            {"status", 500}});
    EXPECT_EQ(stack().get(kOriginal).status, 200);  // another method
    // A count of -1 keeps the rule active with no limit. Two requests are needed to show it, since
    // a rule with the default count would also fault the first.
    inject(
        {{"path", "/velmo/picture-gallery/*"}, {"kind", "status"}, {"status", 504}, {"times", -1}});
    EXPECT_EQ(stack().get(kOriginal).status, 504);
    EXPECT_EQ(stack().get(kOriginal).status, 504);
    ASSERT_EQ(stack().control("reset").status, 200);
    EXPECT_EQ(stack().get(kOriginal).status, 200);
}

TEST_F(Faults, PlainApiPortIsFaultedAsTheApiHost) {
    inject({{"host", "api.velmo.test"},
            {"path", "/app/v1/velmo/content/manifest"},
            {"kind", "status"},
            {"status", 503}});
    RequestOptions options;
    // The request goes straight to the plain API port, so its URL does not contain api.velmo.test.
    // The rule for that host must still apply, and the second request shows that it is spent there
    // as well.
    options.via_proxy = false;
    EXPECT_EQ(stack().request(stack().api() + "/app/v1/velmo/content/manifest", options).status,
              503);
    EXPECT_EQ(stack().request(stack().api() + "/app/v1/velmo/content/manifest", options).status,
              200);
}

TEST_F(Faults, CannedBodyAnswersSuccessInPlaceOfTheHandler) {
    // A session answer for another account, where the real handler would refuse the token.
    const nlohmann::json other = {
        {"accessToken", "a"},
        {"tokenType", "Bearer"},
        {"expiresIn", 900},
        {"user", {{"userId", 99}, {"tenantId", 101}, {"dealerId", 2001}}}};
    // The body is handed over as a string and not as nested JSON, which is what lets the next case
    // send text that is not valid JSON.
    inject({{"path", "/app/v1/velmo/auth/refresh"}, {"kind", "canned"}, {"content", other.dump()}});
    auto answer = stack().post_json(std::string(kApi) + "auth/refresh", {{"refreshToken", "x"}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(answer.header("x-devstack-fault"), "canned");
    // Parsed values are compared, so key order and spacing do not matter. The broken body further
    // down cannot be parsed and is compared as text.
    EXPECT_EQ(answer.json(), other);
    EXPECT_EQ(stack().post_json(std::string(kApi) + "auth/refresh", {{"refreshToken", "x"}}).status,
              401);

    inject({{"path", kCatalogPath},
            {"kind", "canned"},
            {"content", "{\"schemaVersion\": 2, \"categories\": ["},
            {"contentType", "application/json"}});
    auto malformed = stack().get(std::string(kCdn) + kCatalogPath);
    EXPECT_EQ(malformed.status, 200);
    EXPECT_EQ(malformed.body, "{\"schemaVersion\": 2, \"categories\": [");
}

TEST_F(Faults, InvalidRulesAreRefused) {
    // Each entry breaks one requirement: an unknown kind, a path without a leading slash, a fault
    // status of 200, a missing location or content, content that is not a string, a delay of ten
    // minutes, a count of 0, and a path that is a number. A count of 0 is refused although -1 is
    // allowed.
    for (const auto& rule : std::vector<nlohmann::json>{
             {{"path", "/x"}, {"kind", "explode"}},
             {{"path", "x"}, {"kind", "status"}, {"status", 500}},
             {{"path", "/x"}, {"kind", "status"}, {"status", 200}},
             {{"path", "/x"}, {"kind", "redirect"}},
             {{"path", "/x"}, {"kind", "canned"}},
             {{"path", "/x"}, {"kind", "canned"}, {"content", 7}},
             {{"path", "/x"}, {"kind", "delay"}, {"delayMs", 600000}},
             {{"path", "/x"}, {"kind", "status"}, {"status", 500}, {"times", 0}},
             {{"path", 7}, {"kind", "status"}, {"status", 500}}}) {
        auto result = stack().control("faults", rule);
        EXPECT_EQ(result.status, 400) << rule.dump();
        EXPECT_TRUE(result.json().at("code") == "invalid_fault" ||
                    result.json().at("code") == "invalid_request");
    }
}

}  // namespace
}  // namespace velmo::devstack::testing
