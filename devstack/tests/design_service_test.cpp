// The design service's account operation and its sign-in and editor pages.
#include <gtest/gtest.h>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

const std::string kCredentials = std::string(kApi) + "integrations/oru/credentials";
// Serves both as the address to request and as the exact redirect expected after sign-in.
const std::string kEditor = "https://editor.oru-design.test/editor/design";

// Returns a whole header line, name included, which is the form the request helpers take. A
// session without an accessToken throws.
std::string bearer(const nlohmann::json& session) {
    return "Authorization: Bearer " + session.at("accessToken").get<std::string>();
}

// The reset runs before each test, so none depends on what an earlier one left in the stack. If it
// fails, the assertion in SetUp keeps the test body from running.
class DesignService : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(stack().control("reset").status, 200); }
};

TEST_F(DesignService, CredentialsFollowTokenPermissionAndDealer) {
    // With no token the answer is 401. The next accounts are signed in and differ only in what
    // they may do or have set up, so 403 and 404 can be told apart from a missing sign-in.
    EXPECT_EQ(stack().post_json(kCredentials, nlohmann::json::object()).status, 401);
    auto no_permission = stack().post_json(kCredentials, nlohmann::json::object(),
                                           {bearer(stack().sign_in("13800000003"))});
    EXPECT_EQ(no_permission.status, 403);
    auto not_configured = stack().post_json(kCredentials, nlohmann::json::object(),
                                            {bearer(stack().sign_in("13800000004"))});
    EXPECT_EQ(not_configured.status, 404);
    // The code is checked as well because a 404 alone could also mean a wrong address.
    EXPECT_EQ(not_configured.json().at("code"), "oru_credentials_not_configured");
    // No permissions field: an older server grants everything.
    EXPECT_EQ(stack()
                  .post_json(kCredentials, nlohmann::json::object(),
                             {bearer(stack().sign_in("13800000002"))})
                  .status,
              200);

    auto granted = stack().post_json(kCredentials, nlohmann::json::object(),
                                     {bearer(stack().sign_in("13800000001"))});
    // The lines below read into the answer and would throw on a refusal, so the test stops here.
    ASSERT_EQ(granted.status, 200);
    auto answer = granted.json();
    auto password = answer.at("credentials").at("password").get<std::string>();
    EXPECT_FALSE(answer.at("credentials").at("username").get<std::string>().empty());
    EXPECT_GE(password.size(), 16u);
    EXPECT_EQ(answer.at("credentialVersion"), 1);
    // The log is read after the password has been handed out, so a logged answer would show up.
    // The minimum length checked above also makes a chance match very unlikely.
    EXPECT_EQ(stack().log_text().find(password), std::string::npos);
}

TEST_F(DesignService, EditorSendsVisitorsWithoutSessionToTheSignInPage) {
    auto result = stack().get(kEditor);
    EXPECT_EQ(result.status, 302);
    // The return address travels as one query value, so its colon and slashes are percent-encoded.
    // The whole string is compared, which fixes the parameter order too.
    EXPECT_EQ(result.header("location"),
              "https://passport.oru-design.test/login?appId=layoutai&redirect_uri="
              "https%3A%2F%2Feditor.oru-design.test%2Feditor%2Fdesign");
    // The desktop page has tabs and a separate button row; the mobile page only a form.
    for (const auto& [path, marker] :
         {std::pair{"/login", "row-button"}, std::pair{"/m/login/", "type=\"submit\""}}) {
        auto page = stack().get(std::string("https://passport.oru-design.test") + path);
        EXPECT_EQ(page.status, 200) << path;
        EXPECT_NE(page.body.find("type=\"password\""), std::string::npos) << path;
        EXPECT_NE(page.body.find(marker), std::string::npos) << path;
    }
    // The query changes the form's starting state: the agree box must then come without its
    // checked attribute. The search is for literal text, so the order of attributes in the page
    // matters.
    auto unticked = stack().get("https://passport.oru-design.test/login?agreement=unticked");
    EXPECT_EQ(unticked.body.find("name=\"agree\" checked"), std::string::npos);
}

TEST_F(DesignService, SignInSetsADomainCookieAndOnlyRedirectsToTheEditor) {
    // The password comes from the account operation and is not written in the test, so this also
    // shows that the sign-in page accepts what that operation hands out.
    auto credentials = stack()
                           .post_json(kCredentials, nlohmann::json::object(),
                                      {bearer(stack().sign_in("13800000001"))})
                           .json()
                           .at("credentials");
    // The username is right, so the 401 can only be about the password.
    auto wrong =
        stack().post_json("https://passport.oru-design.test/api/login",
                          {{"username", credentials.at("username")}, {"password", "wrong"}});
    EXPECT_EQ(wrong.status, 401);
    // Values of the wrong JSON type are a malformed request, answered with 400 and a code, not a
    // failed sign-in with 401.
    auto wrong_type = stack().post_json("https://passport.oru-design.test/api/login",
                                        {{"username", 5}, {"password", true}});
    EXPECT_EQ(wrong_type.status, 400);
    EXPECT_EQ(wrong_type.json().at("code"), "invalid_request");
    // A redirectUri on a foreign host does not fail the sign-in. It is left unused, and the answer
    // names the editor.
    auto signed_in = stack().post_json("https://passport.oru-design.test/api/login",
                                       {{"username", credentials.at("username")},
                                        {"password", credentials.at("password")},
                                        {"redirectUri", "https://evil.test/"}});
    ASSERT_EQ(signed_in.status, 200);
    EXPECT_EQ(signed_in.json().at("redirect"), kEditor);
    auto cookie = signed_in.header("set-cookie");
    // The parent domain makes a browser send the cookie to the editor host as well as to the
    // sign-in host that set it. HttpOnly keeps it from page scripts, and Secure limits it to
    // HTTPS.
    EXPECT_NE(cookie.find("Domain=oru-design.test"), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("Secure"), std::string::npos);

    RequestOptions options;
    // A Cookie header carries only the name and value, so everything from the first semicolon on
    // is cut: "a=b; Secure" becomes "a=b".
    options.headers = {"Cookie: " + cookie.substr(0, cookie.find(';'))};
    // The same address answered 302 without a session, so a 200 here shows that the cookie was
    // accepted.
    auto editor = stack().request(kEditor, options);
    EXPECT_EQ(editor.status, 200);
    EXPECT_NE(editor.body.find("canvas.id = 'workspace'"), std::string::npos);
    EXPECT_EQ(stack().get("https://dreamer.oru-design.test/dreamer/").status, 200);
}

}  // namespace
}  // namespace velmo::devstack::testing
