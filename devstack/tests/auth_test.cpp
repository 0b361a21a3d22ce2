// Sign-in, session and revocation contract of the application API.
#include <gtest/gtest.h>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

// No separator is inserted between kApi and the path, so callers pass paths without a leading
// slash.
std::string api(const std::string& path) {
    return std::string(kApi) + path;
}

// Gives a complete header line, name included, because RequestOptions takes its headers in that
// form. A session without an access token makes at() throw and fails the test.
std::string bearer(const nlohmann::json& session) {
    return "Authorization: Bearer " + session.at("accessToken").get<std::string>();
}

class Auth : public ::testing::Test {
  protected:
    // The tests reuse the same few mobile numbers, and a repeated code request within the wait
    // answers 429, so each test counts on starting from a reset stack. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override { ASSERT_EQ(stack().control("reset").status, 200); }
};

TEST_F(Auth, SmsCodeGoesToTheLogAndNeverIntoTheAnswer) {
    auto result = stack().post_json(api("auth/sms-code"), {{"mobile", "13800000001"}});
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(result.json(), (nlohmann::json{{"retryAfter", 60}}));
    auto code = stack().sms_code("13800000001");
    // Must be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->size(), 6u);
    // Searches the raw body, so the code would be found under any key, even if the JSON comparison
    // above were loosened.
    EXPECT_EQ(result.body.find(*code), std::string::npos);
}

TEST_F(Auth, SecondCodeWithinTheWaitIsRateLimited) {
    ASSERT_EQ(stack().post_json(api("auth/sms-code"), {{"mobile", "13800000002"}}).status, 200);
    auto again = stack().post_json(api("auth/sms-code"), {{"mobile", "13800000002"}});
    ASSERT_EQ(again.status, 429);
    auto body = again.json();
    EXPECT_EQ(body.at("code"), "sms_rate_limited");
    // The remaining wait depends on the time between the two requests, so only its range, 1 to 60
    // seconds, is fixed. The retry-after header has to carry the same number as the body.
    EXPECT_GT(body.at("retryAfter").get<int>(), 0);
    EXPECT_LE(body.at("retryAfter").get<int>(), 60);
    EXPECT_EQ(again.header("retry-after"), std::to_string(body.at("retryAfter").get<int>()));
}

TEST_F(Auth, UnknownAndDisabledNumbersGetTheSameAnswerButNoCode) {
    // One number stands for an unknown account and the other for a disabled one. Both see the 200
    // of a normal request, and the later login fails with the code that a used-up SMS code also
    // gives, so neither answer reveals whether the account exists.
    for (const char* mobile : {"13912345678", "13800000009"}) {
        auto result = stack().post_json(api("auth/sms-code"), {{"mobile", mobile}});
        EXPECT_EQ(result.status, 200) << mobile;
        EXPECT_FALSE(stack().sms_code(mobile).has_value()) << mobile;
        auto login = stack().post_json(api("auth/login"), {{"mobile", mobile}, {"code", "123456"}});
        EXPECT_EQ(login.status, 400);
        EXPECT_EQ(login.json().at("code"), "sms_code_expired");
    }
}

TEST_F(Auth, LoginAnswersTheSessionFormat) {
    auto session = stack().sign_in("13800000001");
    EXPECT_FALSE(session.at("accessToken").get<std::string>().empty());
    EXPECT_EQ(session.at("tokenType"), "Bearer");
    EXPECT_GT(session.at("expiresIn").get<int>(), 0);
    EXPECT_FALSE(session.at("refreshToken").get<std::string>().empty());
    EXPECT_GT(session.at("refreshExpiresIn").get<int>(), 0);
    const auto& user = session.at("user");
    for (const char* key : {"userId", "tenantId", "dealerId"}) {
        // The ids must be JSON integers; an id sent as text such as "12" fails here.
        EXPECT_TRUE(user.at(key).is_number_integer()) << key;
    }
    for (const char* key :
         {"tenantCode", "tenantName", "dealerCode", "dealerName", "username", "nickname"}) {
        EXPECT_TRUE(user.at(key).is_string()) << key;
    }
}

TEST_F(Auth, WrongCodesAreCountedAndTheCodeIsUsedOnce) {
    ASSERT_EQ(stack().post_json(api("auth/sms-code"), {{"mobile", "13800000001"}}).status, 200);
    auto code = *stack().sms_code("13800000001");
    // Picks a code sure to differ from the real one: "000000" normally, "111111" if the real code
    // happens to be "000000".
    std::string wrong = code == "000000" ? "111111" : "000000";
    auto result =
        stack().post_json(api("auth/login"), {{"mobile", "13800000001"}, {"code", wrong}});
    EXPECT_EQ(result.status, 400);
    EXPECT_EQ(result.json().at("code"), "invalid_sms_code");
    // One wrong attempt must leave the code usable. The successful login then consumes it, so the
    // third attempt with the same correct code reports it as expired rather than wrong.
    auto ok = stack().post_json(api("auth/login"), {{"mobile", "13800000001"}, {"code", code}});
    EXPECT_EQ(ok.status, 200);
    auto reuse = stack().post_json(api("auth/login"), {{"mobile", "13800000001"}, {"code", code}});
    EXPECT_EQ(reuse.status, 400);
    EXPECT_EQ(reuse.json().at("code"), "sms_code_expired");
}

TEST_F(Auth, FiveWrongCodesBurnTheCode) {
    ASSERT_EQ(stack().post_json(api("auth/sms-code"), {{"mobile", "13800000001"}}).status, 200);
    auto code = *stack().sms_code("13800000001");
    std::string wrong = code == "000000" ? "111111" : "000000";
    // The answers are not checked here, since only the effect of the five failures matters: the
    // sixth attempt carries the right code and is still refused as expired.
    for (int i = 0; i < 5; ++i) {
        stack().post_json(api("auth/login"), {{"mobile", "13800000001"}, {"code", wrong}});
    }
    auto result = stack().post_json(api("auth/login"), {{"mobile", "13800000001"}, {"code", code}});
    EXPECT_EQ(result.status, 400);
    EXPECT_EQ(result.json().at("code"), "sms_code_expired");
}

TEST_F(Auth, DemoAccountsCarryThePermissionShapes) {
    auto full = stack().sign_in("13800000001").at("user");
    EXPECT_EQ(full.at("permissions").size(), 6u);
    auto legacy = stack().sign_in("13800000002").at("user");
    // A missing permissions key and an empty list are separate cases: this account must omit the
    // key, while the next one must send an empty array.
    EXPECT_FALSE(legacy.contains("permissions"));
    auto none = stack().sign_in("13800000003").at("user");
    EXPECT_EQ(none.at("permissions"), nlohmann::json::array());
    auto other_dealer = stack().sign_in("13800000004").at("user");
    // Same tenant but another dealer, which gives a pair of accounts that differ at dealer level
    // only.
    EXPECT_EQ(other_dealer.at("tenantId"), full.at("tenantId"));
    EXPECT_NE(other_dealer.at("dealerId"), full.at("dealerId"));
}

TEST_F(Auth, MeAnswersTheUserOfTheToken) {
    auto session = stack().sign_in("13800000004");
    RequestOptions options;
    options.headers = {bearer(session)};
    auto result = stack().request(api("auth/me"), options);
    ASSERT_EQ(result.status, 200);
    // Compares the whole user object, so a field added to or dropped from just one of the two
    // answers breaks this test.
    EXPECT_EQ(result.json(), session.at("user"));
}

TEST_F(Auth, InvalidCredentialsAnswerTheSessionCodes) {
    struct Case {
        std::vector<std::string> headers;
        std::string code;
    };
    // A missing header and a scheme other than Bearer both count as no credentials and give
    // "unauthorized". Only a Bearer token that is not recognised gives "invalid_token".
    std::vector<Case> cases = {{{}, "unauthorized"},
                               {{"Authorization: Bearer not-a-token"}, "invalid_token"},
                               {{"Authorization: Basic dXNlcjpwYXNz"}, "unauthorized"}};
    for (const auto& item : cases) {
        RequestOptions options;
        options.headers = item.headers;
        auto result = stack().request(api("auth/me"), options);
        EXPECT_EQ(result.status, 401);
        EXPECT_EQ(result.json().at("code"), item.code);
    }
}

// The order of calls carries this test: the first refresh retires the original token, presenting
// it again triggers the revocation, and only then are the rotated tokens tried.
TEST_F(Auth, RefreshRotatesAndAReplayedTokenEndsTheSession) {
    auto first = stack().sign_in("13800000001");
    auto second =
        stack().post_json(api("auth/refresh"), {{"refreshToken", first.at("refreshToken")}});
    ASSERT_EQ(second.status, 200);
    auto rotated = second.json();
    EXPECT_NE(rotated.at("refreshToken"), first.at("refreshToken"));
    EXPECT_NE(rotated.at("accessToken"), first.at("accessToken"));
    EXPECT_EQ(rotated.at("user").at("userId"), first.at("user").at("userId"));

    auto replay =
        stack().post_json(api("auth/refresh"), {{"refreshToken", first.at("refreshToken")}});
    EXPECT_EQ(replay.status, 401);
    // The replayed token gets its own code, while the tokens that were still good until the replay
    // answer "session_revoked" below.
    EXPECT_EQ(replay.json().at("code"), "refresh_token_revoked");
    // The replay revoked the whole session, the rotated tokens included.
    auto after =
        stack().post_json(api("auth/refresh"), {{"refreshToken", rotated.at("refreshToken")}});
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(after.json().at("code"), "session_revoked");
    RequestOptions options;
    options.headers = {bearer(rotated)};
    EXPECT_EQ(stack().request(api("auth/me"), options).json().at("code"), "session_revoked");
}

TEST_F(Auth, UnknownRefreshTokenIsInvalid) {
    // A string that was never issued is told apart from a retired token, which answers
    // "refresh_token_revoked".
    auto result = stack().post_json(api("auth/refresh"), {{"refreshToken", "abc"}});
    EXPECT_EQ(result.status, 401);
    EXPECT_EQ(result.json().at("code"), "invalid_refresh_token");
}

TEST_F(Auth, LogoutRevokesAccessAndRefresh) {
    auto session = stack().sign_in("13800000001");
    auto result = stack().post_json(
        api("auth/logout"), {{"refreshToken", session.at("refreshToken")}}, {bearer(session)});
    ASSERT_EQ(result.status, 200);
    RequestOptions options;
    options.headers = {bearer(session)};
    // Both tokens are tried after the logout, because ending only one of them would leave the
    // session usable through the other.
    auto me = stack().request(api("auth/me"), options);
    EXPECT_EQ(me.status, 401);
    EXPECT_EQ(me.json().at("code"), "session_revoked");
    auto refresh =
        stack().post_json(api("auth/refresh"), {{"refreshToken", session.at("refreshToken")}});
    EXPECT_EQ(refresh.status, 401);
    EXPECT_EQ(refresh.json().at("code"), "session_revoked");
}

TEST_F(Auth, LogoutWithoutBodyAndWithoutTokenFails) {
    RequestOptions options;
    options.method = "POST";
    // With neither body nor token, the answer must be about the missing credentials, 401, and not
    // about the empty body.
    options.body = "";
    auto result = stack().request(api("auth/logout"), options);
    EXPECT_EQ(result.status, 401);
    EXPECT_EQ(result.json().at("code"), "unauthorized");
}

TEST_F(Auth, ControlRevokesAndExpires) {
    // Two accounts keep the effects apart: if the revocation reached beyond its own number, the
    // second session would answer "session_revoked" instead of "token_expired" below. The count of
    // 1 is this test's single sign-in for the first number.
    auto revoked = stack().sign_in("13800000001");
    auto expired = stack().sign_in("13800000004");
    EXPECT_EQ(stack()
                  .control("sessions/revoke", {{"mobile", "13800000001"}})
                  .json()
                  .at("revokedSessions"),
              1);
    EXPECT_EQ(stack().control("sessions/expire-access", {{"mobile", "13800000004"}}).status, 200);
    RequestOptions options;
    options.headers = {bearer(revoked)};
    EXPECT_EQ(stack().request(api("auth/me"), options).json().at("code"), "session_revoked");
    options.headers = {bearer(expired)};
    auto me = stack().request(api("auth/me"), options);
    EXPECT_EQ(me.status, 401);
    EXPECT_EQ(me.json().at("code"), "token_expired");
    // An expired access token is renewed by its refresh token.
    auto refreshed =
        stack().post_json(api("auth/refresh"), {{"refreshToken", expired.at("refreshToken")}});
    EXPECT_EQ(refreshed.status, 200);
}

TEST_F(Auth, DisabledAccountEndsItsSessions) {
    auto session = stack().sign_in("13800000005");
    ASSERT_EQ(stack().control("accounts/disable", {{"mobile", "13800000005"}}).status, 200);
    RequestOptions options;
    options.headers = {bearer(session)};
    auto me = stack().request(api("auth/me"), options);
    // A disabled account answers 403, not the 401 of a revoked or expired session, although the
    // token itself was issued normally before the account was disabled.
    EXPECT_EQ(me.status, 403);
    EXPECT_EQ(me.json().at("code"), "account_unavailable");
}

}  // namespace
}  // namespace velmo::devstack::testing
